// vorix_standin_host: the stand-in host as a program. It listens on
// 127.0.0.1 (the port given with --port, else any free one), prints
// "PORT <n>" and then one line per event, and takes commands on standard
// input, one per line:
//   drop <id> [cause]   end a connection (abruptly, or with a cause)
//   list                print "OPEN <id> ..." for the open connections
//   quit                end the program (so does the end of the input)
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>

#include "stand_in/vorix_session/host/standin_host.h"

namespace {

std::mutex g_output_mutex;

void print_line(const std::string& line) {
    std::lock_guard<std::mutex> lock(g_output_mutex);
    std::fprintf(stdout, "%s\n", line.c_str());
    std::fflush(stdout);
}

bool parse_port(const char* text, uint16_t& port) {
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (!end || *end != '\0' || value < 0 || value > 65535) return false;
    port = static_cast<uint16_t>(value);
    return true;
}

void run_command(vorix_standin::StandInHost& host, const std::string& line) {
    std::istringstream words(line);
    std::string command;
    words >> command;
    if (command == "drop") {
        long id = 0;
        words >> id;
        long cause = 0;
        const bool with_cause = static_cast<bool>(words >> cause);
        const bool dropped =
            id > 0 && host.drop(static_cast<uint32_t>(id),
                                with_cause ? std::optional<int32_t>(static_cast<int32_t>(cause)) : std::nullopt);
        if (!dropped) print_line("ERROR no open connection " + std::to_string(id));
    } else if (command == "list") {
        std::string text = "OPEN";
        for (uint32_t id : host.open_connections()) text += " " + std::to_string(id);
        print_line(text);
    } else if (!command.empty()) {
        print_line("ERROR unknown command");
    }
}

}  // namespace

int main(int argc, char** argv) {
    vorix_standin::StandInHost::Options options;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--port") == 0 && i + 1 < argc) {
            if (!parse_port(argv[++i], options.port)) {
                std::fprintf(stderr, "vorix_standin_host: bad port\n");
                return 2;
            }
        } else if (std::strcmp(argv[i], "--silent") == 0) {
            options.greet = false;
        } else {
            std::fprintf(stderr, "usage: vorix_standin_host [--port N] [--silent]\n");
            return 2;
        }
    }
    options.on_event = print_line;
    vorix_standin::StandInHost host(options);
    if (!host.listening()) {
        std::fprintf(stderr, "vorix_standin_host: cannot listen on 127.0.0.1\n");
        return 1;
    }
    print_line("PORT " + std::to_string(host.port()));
    std::string line;
    while (std::getline(std::cin, line)) {
        if (line == "quit") break;
        run_command(host, line);
    }
    return 0;
}
