// dorv-dde-client SERVICE TOPIC [ITEM...] [--advise ITEM COUNT]: prints "ITEM=TEXT" for
// each requested item, then holds an advise loop and prints every update it brings
// until COUNT have come (or 30 seconds passed). Exit code 1 when the connection fails.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dde_client.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: dorv-dde-client SERVICE TOPIC [ITEM...] [--advise ITEM COUNT]\n");
        return 2;
    }
    ddeclient::DdeClient client;
    if (!client.Connect(argv[1], argv[2])) {
        std::fprintf(stderr, "no DDE conversation with %s|%s\n", argv[1], argv[2]);
        return 1;
    }
    for (int k = 3; k < argc; ++k) {
        if (std::strcmp(argv[k], "--advise") == 0 && k + 2 < argc) {
            if (!client.Advise(argv[k + 1])) {
                std::fprintf(stderr, "advise refused: %s\n", argv[k + 1]);
                return 1;
            }
            std::printf("advise %s\n", argv[k + 1]);
            std::fflush(stdout);
            client.Pump(30000, std::size_t(std::atoi(argv[k + 2])));
            for (const auto& [item, text] : client.advised) std::printf("%s=%s\n", item.c_str(), text.c_str());
            k += 2;
            continue;
        }
        const auto text = client.Request(argv[k]);
        std::printf("%s=%s\n", argv[k], text ? text->c_str() : "(none)");
    }
    return 0;
}
