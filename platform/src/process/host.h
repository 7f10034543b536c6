#pragma once
// The host side of process launch: posix_spawn of a program file, waiting and killing.
#include <string>
#include <vector>

namespace plat::proc {

// 0 and the new pid, or an errno value. The program is run directly: no shell, no search path.
int HostSpawn(const std::string& program, const std::vector<std::string>& argv, const std::vector<std::string>& env,
              const std::string& cwd, int& pid);
// Blocks until the child ends: its exit status, or the signal that ended it.
void HostWaitChild(int pid, bool& signaled, int& code);
int HostKill(int pid);
// What the file is: missing, not a regular file, not a host executable (ELF), or runnable.
enum class FileKind { Missing, NotFile, NotExecutable, Executable };
FileKind HostProgramKind(const std::string& path);
std::vector<std::string> HostEnviron();
int HostPid();
int HostParentPid();
// The process's own host arguments (argv of its main).
std::vector<std::string> HostArguments();
std::string HostExePath();
std::string HostExeBaseName();

}  // namespace plat::proc
