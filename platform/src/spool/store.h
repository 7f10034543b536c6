#pragma once
// The spooler's state in the machine (<root>/spool/): one readable UTF-8 file per printer
// (its fields, then a section per printer data key) and one per driver. Every call reads the
// files again, so separate processes of a test see each other's changes.
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <windows.h>

namespace plat::spool {

struct NoCase {
    bool operator()(const std::u16string& a, const std::u16string& b) const;
};

struct Value {
    DWORD type = 0;
    std::vector<BYTE> data;
};
using DataKey = std::map<std::u16string, Value, NoCase>;

struct Printer {
    std::u16string name, driver, port, share, comment, location;
    std::u16string printProcessor = u"winprint", datatype = u"RAW", sepFile, parameters;
    DWORD attributes = 0x40;  // PRINTER_ATTRIBUTE_LOCAL
    DWORD priority = 1, defaultPriority = 0, status = 0;
    std::map<std::u16string, DataKey, NoCase> data;
    std::u16string server;       // "\\\\host" for a connection to a printer of another computer
    std::vector<BYTE> devmode;   // the printer's default DEVMODE (SetPrinter level 2), empty when none
};

struct Driver {
    std::u16string name, environment = u"Windows x64";
    DWORD version = 3;
    std::u16string driverPath, dataFile, configFile, helpFile, monitorName, defaultDataType;
    std::vector<std::u16string> dependentFiles;
    std::u16string infPath;  // the staged INF it was installed from, when it came from one
};

// The Windows folder of the installed driver files for the environment and version.
std::u16string DriverFolder(const std::u16string& environment = u"Windows x64", DWORD version = 3);

std::recursive_mutex& Lock();
std::vector<Printer> LoadPrinters();
bool FindPrinter(const std::u16string& name, Printer& out);
bool SavePrinter(const Printer& p);
bool RemovePrinter(const std::u16string& name);
std::vector<Driver> LoadDrivers();
bool FindDriver(const std::u16string& name, const std::u16string& environment, Driver& out);
bool SaveDriver(const Driver& d);

// Ports and port monitors (<root>/spool/ports/, <root>/spool/monitors/). A new machine has the
// monitors "Local Port" and "Standard TCP/IP Port" and the ports FILE:, LPT1: and COM1:.
struct Port {
    std::u16string name, monitor, description;
    DWORD type = 0;                                         // PORT_TYPE_* bits
    std::vector<std::pair<std::string, std::string>> info;  // the monitor's decoded fields, shown as they are
    std::vector<BYTE> portData1;                            // the monitor's record as received
};

struct Monitor {
    std::u16string name, environment = u"Windows x64", dll;
};

std::vector<Port> LoadPorts();
bool FindPort(const std::u16string& name, Port& out);
// False with ERROR_ALREADY_EXISTS when a port of that name (any case) is there, even one added
// by another process at the same moment; the existing port is left as it is.
bool AddPortFile(const Port& p, DWORD& error);
std::vector<Monitor> LoadMonitors();
bool FindMonitor(const std::u16string& name, Monitor& out);
bool SaveMonitor(const Monitor& m);
bool RemoveMonitorFile(const std::u16string& name);
bool RemoveDriver(const std::u16string& name, const std::u16string& environment);

// One line per change of printers, drivers and monitors (<root>/spool/journal.txt): the call,
// its names and flags, and its result (0 or the Windows error).
void Journal(const std::string& line);

}  // namespace plat::spool
