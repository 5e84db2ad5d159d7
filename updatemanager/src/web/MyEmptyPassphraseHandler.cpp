/*
 * Answers the SSL library's request for a private-key passphrase by clearing the string it passes
 * in, without prompting anyone.
 */
#include "MyEmptyPassphraseHandler.h"

namespace Poco::Korvane {

MyEmptyPassphraseHandler::MyEmptyPassphraseHandler(bool onServerSide)
    : Poco::Net::PrivateKeyPassphraseHandler(onServerSide) {}

MyEmptyPassphraseHandler::~MyEmptyPassphraseHandler() = default;

void MyEmptyPassphraseHandler::onPrivateKeyRequested(const void* /*sender*/, std::string& passphrase) {
    passphrase.clear();
}

}  // namespace Poco::Korvane
