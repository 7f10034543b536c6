#pragma once
// The internet handles: a tree of session, connection and request objects.
#include <windows.h>
#include <wininet.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "inet/transfer.h"

namespace plat::inet {

struct Options {
    DWORD connectTimeout = 60000, connectRetries = 5;
    DWORD sendTimeout = 30000, receiveTimeout = 30000, dataSendTimeout = 30000, dataReceiveTimeout = 30000;
};

struct Object {
    virtual ~Object() = default;
    DWORD type = 0;  // INTERNET_HANDLE_TYPE_*
    HINTERNET handle = nullptr;
    std::shared_ptr<Object> parent;
    DWORD_PTR context = 0;
    std::mutex lock;  // guards callback, options, children and the request's transfer
    INTERNET_STATUS_CALLBACK callback = nullptr;
    Options options;
    std::vector<std::weak_ptr<Object>> children;
    std::atomic<bool> closed{false};
};

struct Session : Object {
    std::string agent;
    DWORD accessType = INTERNET_OPEN_TYPE_PRECONFIG;
    std::string proxy, bypass;
};

struct Connection : Object {
    std::string server;
    INTERNET_PORT port = 0;
    std::string user, password;
    std::atomic<bool> basicKnown{false};  // a 401 asked for Basic: later requests carry it at once
};

struct Header {
    std::string name, value;
};

struct Request : Object {
    std::string verb, object, version;
    DWORD flags = 0;
    std::vector<Header> headers;
    std::shared_ptr<Transfer> transfer;
    bool responded = false;   // the final response head is in
    bool streaming = false;   // between HttpSendRequestEx and HttpEndRequest
    bool sentAuth = false;
};

}  // namespace plat::inet
