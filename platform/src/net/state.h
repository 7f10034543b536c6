#pragma once
namespace plat::net {
bool Started();
// True when WSAStartup is in effect; sets WSANOTINITIALISED otherwise.
bool CheckStarted();
}  // namespace plat::net
