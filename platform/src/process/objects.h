#pragma once
// Process, thread and token objects of the handle table, shared by the session, token and
// launch code.
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include <windows.h>

#include "internal/handles.h"
#include "security/accounts.h"

namespace plat::proc {

// Who a process or thread acts as.
struct Identity {
    sec::Sid sid;
    std::u16string user;
    DWORD session = 1;
};

struct TokenObject : KernelObject {
    Identity id;
    TOKEN_TYPE type = TokenPrimary;
    SECURITY_IMPERSONATION_LEVEL level = SecurityAnonymous;
    DWORD access = 0;
};

// The identity of the current process (the machine's user, or SYSTEM when the user name is).
Identity ProcessIdentity();
// The identity the calling thread acts as: its impersonation token's, else the process's.
Identity CallerIdentity();
Identity IdentityOfUser(const std::u16string& user);
std::shared_ptr<TokenObject> MakeToken(const Identity& id, TOKEN_TYPE type, SECURITY_IMPERSONATION_LEVEL level,
                                       DWORD access);

struct ProcState {
    int pid = 0;            // host pid; entries tests add have none
    DWORD id = 0;           // the Windows process id (the host pid when there is one)
    DWORD parent = 0;
    std::u16string exeName;
    Identity identity;
    bool self = false, seeded = false;
    std::filesystem::path exitFile;  // where the child leaves its full exit code

    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    bool terminated = false;
    DWORD exitCode = STILL_ACTIVE;
};

struct ProcessObject : KernelObject {
    std::shared_ptr<ProcState> st;
    DWORD Wait(DWORD milliseconds) override;
};

struct ThreadObject : KernelObject {
    std::shared_ptr<ProcState> st;  // the main thread ends with its process
    DWORD Wait(DWORD milliseconds) override;
};

// The state behind a process handle, the current-process pseudo handle included; null otherwise.
std::shared_ptr<ProcState> ProcessOf(HANDLE h);

}  // namespace plat::proc
