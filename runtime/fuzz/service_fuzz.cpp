// Service discovery datagrams from the network: parsed within their length, whatever
// they hold; what is read back must stay inside the message record.
#include <stdint.h>
#include <string.h>

#include <vector>

#include "zyr/discovery.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;
    // An exact-size copy, so that reading one byte beyond is caught.
    std::vector<uint8_t> datagram(data, data + size);
    ZYRServiceMessage m;
    if (zyr_service_parse(datagram.data(), int(size), &m)) {
        if (strlen(m.name) >= ZYR_SERVICE_NAME_SIZE) __builtin_trap();
        if (m.challenge_length < 0 || m.challenge_length > ZYR_SERVICE_CHALLENGE_MAX) __builtin_trap();
        // Re-building what was read gives a datagram that reads the same.
        uint8_t again[ZYR_SERVICE_BUFFER + ZYR_SERVICE_NAME_SIZE];
        int n = m.form == 1 ? zyr_service_query(again, sizeof again, m.name,
                                                m.challenge_length ? m.challenge : nullptr, m.challenge_length)
                            : zyr_service_answer(again, sizeof again, m.port, m.preference, m.name,
                                                 m.digest_length == ZYR_SERVICE_DIGEST_SIZE ? m.digest : nullptr);
        ZYRServiceMessage back;
        if (n <= 0 || !zyr_service_parse(again, n, &back) || strcmp(back.name, m.name) != 0) __builtin_trap();
    }
    // Secrets from texts of every kind.
    std::vector<char> text(data, data + size);
    text.push_back(0);
    uint8_t secret[ZYR_SERVICE_SECRET_MAX];
    if (zyr_service_secret(secret, text.data()) > ZYR_SERVICE_SECRET_MAX) __builtin_trap();
    return 0;
}
