#pragma once
// The system programs the layer stands in for, as libraries so that tests and fuzz targets run
// the same code in their own process: rundll32's printer-setup entry and pnputil. Each returns
// the program's exit code: 0 or the Windows error.
#include <windows.h>

#include <string>
#include <vector>

namespace standins {

// rundll32.exe: "<dll>,<entry> <arguments>"; only printui.dll,PrintUIEntry is there.
DWORD Rundll32(const std::u16string& commandLine);

// The printer-setup entry's arguments:
//   /if /b name /f inf /r port /m model  install the printer (and its driver) from the INF
//   /ia /f inf /m model                  install the driver from the INF
//   /dl /n name                          delete the local printer
//   /dd /m model [/h x64] [/v 3]         delete the driver
// /z /Z /u /q /y are taken; a value stands attached to its switch or as the next argument.
DWORD PrintUIEntry(const std::vector<std::u16string>& args);

// pnputil.exe: -e | /enum-drivers, -a | /add-driver <inf>, -d | /delete-driver <oemNN.inf>
// with -f | /force. What it prints goes to out.
DWORD PnpUtil(const std::vector<std::u16string>& args, std::u16string& out);

// The arguments of a command line by Windows' rules.
std::vector<std::u16string> SplitArguments(const std::u16string& commandLine);

}  // namespace standins
