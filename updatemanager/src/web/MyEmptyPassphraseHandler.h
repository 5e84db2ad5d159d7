#pragma once

#include <Poco/Net/PrivateKeyPassphraseHandler.h>

#include <string>

namespace Poco::Korvane {

// Answers every private-key passphrase request with the empty passphrase: the program
// loads no private key of its own.
class MyEmptyPassphraseHandler : public Poco::Net::PrivateKeyPassphraseHandler {
public:
    explicit MyEmptyPassphraseHandler(bool onServerSide);
    ~MyEmptyPassphraseHandler() override;

    void onPrivateKeyRequested(const void* sender, std::string& passphrase) override;
};

}  // namespace Poco::Korvane
