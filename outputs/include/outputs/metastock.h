// The MetaStock directory library: reads and writes MetaStock data folders (MASTER,
// EMASTER, the F<n>.DAT / F<n>.MWD data files and the ~MSFL lock files) beside other
// programs that have the same folder open, MetaStock itself included.
//
// Plain functions with the prefix ms_ on explicit records. Results are 1 or 0, or a count
// (and -1 where a data file cannot be used). Failures leave a text for ms_last_error().
// The library takes no lock of its own: calls for one MSDirectory must not overlap;
// processes coordinate only through the folder's lock files.
//
// Every multi-byte integer in the files is little-endian; text fields are single bytes,
// copied as given. File names behave as on Windows on every platform: case does not
// matter and a trailing dot names the file without it ("MASTER." is the file MASTER).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// An open file of the library: a C runtime file descriptor, MS_INVALID_HANDLE when closed.
typedef int MSHandle;
constexpr MSHandle MS_INVALID_HANDLE = -1;

// How an opener treats an existing or missing file.
enum MSDisposition {
    MS_CREATE_ALWAYS,  // create anew, emptying an existing file
    MS_OPEN_EXISTING,  // fail when missing
    MS_OPEN_ALWAYS,    // open, creating it when missing
};

// A calendar date and time as the records hold it: the year in full, the month 0 to 11.
struct MSCalendarTime {
    int year = 1970;
    int month = 0;
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;
};

// One bar. time counts seconds since 1970-01-01 00:00:00, the calendar date and time read
// as UTC (no zone shift in either direction).
struct MSBar {
    int32_t time = 0;
    double open = 0, high = 0, low = 0, close = 0;
    double volume = 0;  // its integer part is stored
    double open_interest = 0;
};

// Field-mask bits of a security's data records.
enum : int {
    MS_FIELD_DATE_GROUP = 0x0F,  // any of these brings date, close and volume
    MS_FIELD_HIGH = 0x08,
    MS_FIELD_LOW = 0x10,
    MS_FIELD_OPEN = 0x20,
    MS_FIELD_OPEN_INTEREST = 0x40,
    MS_FIELD_TIME = 0x80,
    MS_MASK_DAILY = 0x3F,     // date, open, high, low, close, volume
    MS_MASK_INTRADAY = 0xBF,  // the same plus time
};

// Lock kinds of a security.
enum : int { MS_LOCK_READ = 16, MS_LOCK_WRITE = 32 };

// Limits of the formats.
constexpr int MS_MAX_SYMBOL = 14;        // bytes the masters hold
constexpr int MS_MAX_DESCRIPTION = 45;   // bytes the extended master holds
constexpr int MS_MAX_FILE_NUMBER = 255;  // the masters hold a file number in one byte
constexpr int MS_MAX_SLOTS = 8;

// One security of a folder.
struct MSSecurity {
    MSHandle data_handle = MS_INVALID_HANDLE;
    int file_number = 0;  // n of F<n>.DAT
    int position = 0;     // 1-based place in the folder's list
    int in_use = 0;       // 0 when deleted
    int field_count = 0;  // fields per data record
    int field_mask = 0;   // see the MS_FIELD_ bits
    int bar_count = -1;   // -1 until the data file has been read
    int flags = 0;        // carried through the master, security and refresh records
    int lock_kinds = 0;   // MS_LOCK_READ | MS_LOCK_WRITE
    int lock_users = 0;   // slot k holds a lock: bit 0x80 >> k
    int period = 'D';     // 'I' intraday, 'D' daily, 'W' weekly, 'M' monthly
    int interval = 0;     // minutes per intraday bar, 0 for the other periods
    MSCalendarTime first_time;
    MSCalendarTime last_time;
    int day_start = 0;  // seconds after midnight
    int day_end = 0;
    // The texts are UTF-8, as much as the files hold in the system's code page: at most
    // 14 and 45 bytes there.
    char symbol[48] = {};  // zero-terminated
    int hidden = 0;        // never found by symbol
    unsigned char reserved[36] = {};
    char description[144] = {};  // zero-terminated
};

struct MSUserSlot {
    uint16_t slot_stamp = 0;  // 0 with an empty app_name: the slot is free
    char app_name[32] = {};
    char user_name[32] = {};
};

// One open folder, from ms_open_directory to ms_close_directory.
struct MSDirectory {
    MSHandle master_handle = MS_INVALID_HANDLE;
    MSHandle emaster_handle = MS_INVALID_HANDLE;
    MSHandle index_handle = MS_INVALID_HANDLE;
    MSHandle user_handle = MS_INVALID_HANDLE;
    MSHandle security_handle = MS_INVALID_HANDLE;
    MSHandle lock_handle = MS_INVALID_HANDLE;
    std::string path_buffer;  // where the path builders put the paths they build
    uint32_t stamp = 0;
    std::string path;  // the folder as the caller gave it
    int version = 0;   // format version given at open
    int in_use_count = 0;
    int highest_file_number = 0;
    int refresh_counter = 1;  // counts refresh notices
    char app_name[32] = {};
    char user_name[32] = {};
    int user_count = 0;
    int slot_count = 0;
    int own_slot = -1;  // -1 while this program holds no slot
    MSUserSlot slots[MS_MAX_SLOTS];
    std::vector<MSSecurity> securities;  // the list, in use or not; its size is the count
    // The last write of the list to the security file failed: the file may name files
    // that now hold other securities' bars, and the last user out writes the masters from
    // this list instead.
    bool security_file_behind = false;
};

// ---- Conversions (no state) ----
int ms_bit_count(uint32_t mask);
void ms_trim(char* text);
uint32_t ms_ieee_to_mbf(float value);
float ms_mbf_to_ieee(uint32_t mbf);

int32_t ms_tm_to_time(const MSCalendarTime& tm);
MSCalendarTime ms_time_to_tm(int32_t time);
MSCalendarTime ms_tm_from_mbf(uint32_t mbf_date, uint32_t mbf_time);
MSCalendarTime ms_tm_from_float(float float_date, float float_time);
MSCalendarTime ms_tm_from_int(int32_t int_date, int32_t int_time);
int32_t ms_tm_int_date(const MSCalendarTime& tm);
float ms_tm_float_date(const MSCalendarTime& tm);
uint32_t ms_tm_mbf_date(const MSCalendarTime& tm);
int32_t ms_tm_int_time(const MSCalendarTime& tm);
float ms_tm_float_time(const MSCalendarTime& tm);
uint32_t ms_tm_mbf_time(const MSCalendarTime& tm);
int32_t ms_mbf_to_time(uint32_t mbf_date, uint32_t mbf_time);
uint32_t ms_time_mbf_date(int32_t time);
uint32_t ms_time_mbf_time(int32_t time);
int ms_mbf_time_seconds(uint32_t mbf_time);
int ms_float_time_seconds(float float_time);
int ms_int_time_seconds(int32_t int_time);
float ms_seconds_float_time(int seconds);
int32_t ms_seconds_int_time(int seconds);

// Fields of a data record for a mask, in file order.
enum MSField { MS_DATE, MS_TIME, MS_OPEN, MS_HIGH, MS_LOW, MS_CLOSE, MS_VOLUME, MS_OPEN_INTEREST };
struct MSRecordLayout {
    int count = 0;       // fields present
    int offset[8] = {};  // byte offset of each MSField, -1 when absent
};
MSRecordLayout ms_record_layout(int field_mask);
// True when the security's field count is the number of fields its mask brings (and at
// least one): only then does its record length describe its records.
bool ms_layout_consistent(const MSSecurity& security);

// ---- Paths ----
// folder, a backslash unless folder ends in one (or in '/'), and name.
std::string& ms_path(std::string& destination, std::string_view folder, std::string_view name);
std::string& ms_data_file_path(std::string& destination, std::string_view folder, int file_number);
std::string ms_data_file_name(int file_number);  // "F%d.DAT" below 256, "F%d.MWD" from 256
const std::string& ms_master_path(MSDirectory* dir);
const std::string& ms_emaster_path(MSDirectory* dir);
const std::string& ms_index_path(MSDirectory* dir);
const std::string& ms_security_file_path(MSDirectory* dir);
const std::string& ms_lock_path(MSDirectory* dir);
const std::string& ms_user_path(MSDirectory* dir);
const std::string& ms_data_path(MSDirectory* dir, int file_number);
// Sets or clears the read-only attribute; false when the file does not exist.
bool ms_set_read_only(const std::string& path, bool on);
bool ms_file_exists(const std::string& path);

// ---- Master files ----
int ms_open_master(MSDirectory* dir, MSDisposition disposition);
int ms_open_emaster(MSDirectory* dir, MSDisposition disposition);
int ms_write_master(MSDirectory* dir);
int ms_write_emaster(MSDirectory* dir);
// Whole-file images, as the writers put them on disk.
std::vector<uint8_t> ms_master_image(const MSDirectory& dir);
std::vector<uint8_t> ms_emaster_image(const MSDirectory& dir);

// ---- Lock files ----
int ms_open_index_file(MSDirectory* dir, MSDisposition disposition);
int ms_open_lock_file(MSDirectory* dir, MSDisposition disposition);
int ms_open_security_file(MSDirectory* dir, MSDisposition disposition);
int ms_open_user_file(MSDirectory* dir, MSDisposition disposition);
void ms_close_lock_files(MSDirectory* dir);
int ms_write_index_file(MSDirectory* dir);
int ms_read_lock_file(MSDirectory* dir);
int ms_write_lock_file(MSDirectory* dir);
int ms_read_security_file(MSDirectory* dir);
int ms_write_security_file(MSDirectory* dir);
int ms_write_security_record(MSDirectory* dir, const MSSecurity* security);
int ms_write_security_header(MSDirectory* dir);
int ms_read_user_file(MSDirectory* dir);
int ms_write_user_file(MSDirectory* dir);
int ms_join_users(MSDirectory* dir);
void ms_leave_users(MSDirectory* dir);
int ms_register_user(MSDirectory* dir);
int ms_set_lock(MSDirectory* dir, MSSecurity* security, int kinds, bool on, int slot);
int ms_lock_security(MSDirectory* dir, MSSecurity* security, int kinds, bool on);
void ms_clean_locks(MSDirectory* dir);
void ms_release_my_locks(MSDirectory* dir);
uint32_t ms_new_session_id(MSDirectory* dir, uint32_t previous);
void ms_reset_lock_files(MSDirectory* dir);
int ms_rebuild_lock_files(MSDirectory* dir);
// Joins the folder's lock-file set. On failure, unreadable (when given) tells whether the
// set itself is at fault (a file of it missing, or one that cannot be read), rather than
// the joining (a file another program holds, a write that failed).
int ms_attach_lock_files(MSDirectory* dir, bool* unreadable = nullptr);

// ---- Directory operations ----
// The record is the caller's until it is passed to ms_close_directory, which frees it.
// Pointers to securities point into its list and become invalid after ms_add_security
// and ms_delete_security.
// A lock-file set that cannot be read and that no other program holds (one left by a
// program that ended while it built it) is built anew from the masters.
MSDirectory* ms_open_directory(std::string_view path, int version, std::string_view app_name,
                               std::string_view user_name);
// Leaves the folder and frees the record. 0, with the last error set, when the leaving steps
// failed: the last user could not rewrite MASTER and EMASTER (another program holds one
// open, the disk is full), so the lock files stay and keep the securities until the folder's
// last user leaves again, or could not re-read ~MSFL.SEC and wrote the masters from its own
// list, or the user and lock files could not be written.
int ms_close_directory(MSDirectory* dir);
// Creates MASTER, EMASTER and an empty data file for each of the n securities (copied)
// in an existing folder; 0 when refused (see ms_last_error).
int ms_create_directory(std::string_view path, int version, int n, const MSSecurity* securities);
int ms_delete_directory(std::string_view path, bool remove_folder);
int ms_find_security_index(const MSDirectory* dir, std::string_view symbol);
MSSecurity* ms_find_security(MSDirectory* dir, std::string_view symbol);
int ms_add_security(MSDirectory* dir, const MSSecurity* security);
int ms_delete_security(MSDirectory* dir, std::string_view symbol);
void ms_normalise_security(MSSecurity* security);
int ms_create_data_file(MSDirectory* dir, MSSecurity* security);
int ms_open_data_file(MSDirectory* dir, MSSecurity* security);
// Appends n bars in the caller's order; a count above what one file header allows is
// written in several steps. The number written, 0 for n < 1, or -1 on failure.
int ms_write_bars(MSDirectory* dir, MSSecurity* security, const MSBar* bars, int n);
void ms_compact_data_file(MSSecurity* security, int n);
int ms_cut_bars(MSDirectory* dir, MSSecurity* security, int32_t time);
// Fills bars with the security's bars and returns their number; on failure bars is
// emptied and the result is 0.
int ms_read_bars(MSDirectory* dir, MSSecurity* security, std::vector<MSBar>& bars);
int ms_security_locked(MSDirectory* dir, MSSecurity* security);
std::string ms_temp_file_name(MSDirectory* dir);
// Tells a running MetaStock that the security has new data (see metastock_notify.h);
// the MetaStock window as an opaque id, or 0 when none runs or the notice failed.
uintptr_t ms_notify_metastock(MSDirectory* dir, const MSSecurity* security);
std::vector<uint8_t> ms_refresh_record(const MSDirectory& dir, const MSSecurity& security);
// The same notice in two steps, for a caller that guards the folder record with a lock and
// sends nothing while it holds it: ms_prepare_refresh_notice takes from the record what
// the notice needs (0 when the folder's path is too long for MetaStock), and
// ms_send_refresh_notice, which needs no record, looks for MetaStock and sends it.
struct MSRefreshNotice {
    std::string temp_path;
    std::vector<uint8_t> record;
};
int ms_prepare_refresh_notice(MSDirectory* dir, const MSSecurity* security, MSRefreshNotice& notice);
uintptr_t ms_send_refresh_notice(const MSRefreshNotice& notice);
std::string ms_last_error();

// Record sizes and magic numbers of the files.
constexpr int MS_MASTER_RECORD = 53;
constexpr int MS_EMASTER_RECORD = 192;
constexpr int MS_INDEX_RECORD = 38;
constexpr int MS_SECURITY_RECORD = 178;
constexpr int MS_LOCK_RECORD = 37;
constexpr int MS_USER_RECORD = 71;
constexpr int MS_REFRESH_RECORD = 4096;
constexpr uint32_t MS_INDEX_MAGIC = 0x4d1dfe5d;
constexpr uint32_t MS_SECURITY_MAGIC = 0x4d15fe5d;
constexpr uint32_t MS_LOCK_MAGIC = 0x4d17fe5d;
constexpr uint32_t MS_USER_MAGIC = 0x4d01fe5d;
// Bars one data file header can count, and the compaction thresholds.
constexpr int MS_WRITE_CHUNK = 0xBFFF;
constexpr int MS_KEEP_BARS = 0xC000;
constexpr int MS_COMPACT_ABOVE = 0xF000;
