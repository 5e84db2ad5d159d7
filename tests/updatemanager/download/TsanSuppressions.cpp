// Read by ThreadSanitizer when it is linked in; harmless otherwise.
//
// When the test server stops while a client still holds a keep-alive connection, the
// library's event delegate of that connection is released on the stopping thread after
// the connection's thread used it. The hand-over happens through a reference count that
// the (uninstrumented) library updates atomically, which ThreadSanitizer cannot see.
extern "C" const char* __tsan_default_suppressions() {
    return "race:Poco::Delegate<Poco::Net::HTTPServerConnection, bool const, false>::~Delegate\n";
}
