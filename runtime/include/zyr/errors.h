// Result codes of the server protocol and of the runtime's connection operations.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

enum {
    ZYRERR_NOERROR = 0,
    ZYRERR_INVALIDLOGIN = 1,
    ZYRERR_ACCOUNTUNAVAILABLE = 2,
    ZYRERR_SERVERNOTAVAILABLE = 3,
    ZYRERR_ACCOUNTALREADYINUSE = 4,
    ZYRERR_LOGINSDISABLED = 5,
    ZYRERR_INVALIDZYRVERSION = 6,
    ZYRERR_UNKNOWNCOMMAND = 7,
    ZYRERR_INVALIDTABLE = 8,
    ZYRERR_INVALIDITEM = 9,
    ZYRERR_UNKNOWNKEY = 10,
    ZYRERR_INVALIDKEYVALUE = 11,
    ZYRERR_TIMEOUT = 12,
    ZYRERR_INVALIDSOFTWAREID = 13,
    ZYRERR_INVALIDPACKET = 14,
    ZYRERR_UNEXPECTEDPACKET = 15,
    ZYRERR_ENCRYPTIONINVALID = 16,
    ZYRERR_DATABASECONNECTION = 17,
    ZYRERR_AUTHENTICATIONFAILED = 18,
    ZYRERR_SESSIONLOST = 19,
    ZYRERR_SESSIONINUSE = 20,
    ZYRERR_INVALIDAPPREQUEST = 21,
    ZYRERR_INVALIDPROFILE = 22,
    ZYRERR_ACCESSDENIED = 23,
    ZYRERR_UNCONFIRMED = 24,
    ZYRERR_ACCOUNTLOCKED = 25,
    ZYRERR_ACCOUNTCLOSED = 26,
    ZYRERR_ACCOUNTUNCONFIRMED = 27,
    ZYRERR_CONNLIMITEXCEEDED = 28,

    ZYRERR_LOWMEMORY = 128,
    ZYRERR_THREADCREATEFAILED = 129,
    ZYRERR_INVALIDSOCKOPT = 130,
    ZYRERR_INVALIDSOCKET = 131,
    ZYRERR_QUEUEISFULL = 132,
    ZYRERR_NOTINITIALIZED = 133,

    // The protocol gives this code no name: a socket operation failed and neither the
    // socket nor the socket layer said why. zyr_error_name() answers "ZYRERR_UNKNOWN".
    ZYR_SOCKET_FAILED_WITHOUT_CODE = 253,
    ZYRERR_INVALIDFORMAT = 254,
    ZYRERR_INTERNAL = 255,
};

// Codes above this one are the socket layer's own error numbers, passed through.
#define ZYR_SOCKET_ERROR_BASE 10000

// The code's protocol name as constant text; "ZYRERR_UNKNOWN" for a code without one.
const char* zyr_error_name(int code);

#ifdef __cplusplus
}
#endif
