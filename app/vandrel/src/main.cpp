// Vandrel.exe: creates the Standard TCP/IP printer port of one device from its port profile in
// vandrel.ini beside the program. Its only output is the exit code of the first failure class
// that matches, 0 when the port was created.
#include <windows.h>

#include <exception>

#include "command_line.h"
#include "exceptions.h"
#include "port_config.h"
#include "tcpip_server.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR lpCmdLine, int) {
    using namespace Vandrel;
    try {
        auto options = parse_command_line(lpCmdLine);
        CStringW ini = ini_file_path(__wargv ? __wargv[0] : nullptr);
        command_arguments args = read_arguments(options);
        PortConfig::manager_factory_with_ini_file factory(ini);
        boost::shared_ptr<PortConfig::manager> profiles = factory.create();
        if (!profiles->has_printer(args.device)) args.device = u"Generic Printer";
        PortConfig::config config = profiles->port_config(args.device, args.host);
        standard_tcpip_server server;
        add_port(config, server);
        return 0;
    } catch (const add_port_failure&) {
        return 1;
    } catch (const duplicate_port&) {
        return 2;
    } catch (const PortConfig::duplicate_port_config&) {
        return 3;
    } catch (const Vandrel::invalid_argument&) {
        return 4;
    } catch (const PortConfig::invalid_port_config&) {
        return 5;
    } catch (const PortConfig::missing_config_ini_file&) {
        return 6;
    } catch (const open_port_monitor_failure&) {
        return 7;
    } catch (...) {
        return -1;
    }
}
