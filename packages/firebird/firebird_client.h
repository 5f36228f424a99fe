// The Firebird client library (libfbclient), loaded at run time the first
// time a program needs it, and our own declarations of the part of its ISC
// C interface that the firebird package calls: handles, status vectors, the
// XSQLDA descriptors, the buffer codes and the 24 entry points.
//
// Nothing here comes from the library's headers: the layouts below are
// those of the 64-bit client, checked by static_assert.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace varno::fb {

// ---------------------------------------------------------------------------
// Handles and status vectors

// One entry of a status vector (ISC_STATUS: pointer-sized, signed).
using IscStatus = intptr_t;
// A handle slot (database, transaction, statement, blob). The library
// keeps 32-bit handles and writes them into the low half of the slot, so a
// slot must be zero before the library fills it.
using FbHandle = uintptr_t;

// A status vector: entry 0 is 1 and entry 1 the first error code when a
// call failed. Zeroed before every library call.
using StatusVector = std::array<IscStatus, 20>;

// A blob id (ISC_QUAD), stored in a column's or parameter's data buffer.
struct IscQuad {
  int32_t high = 0;
  uint32_t low = 0;
};
static_assert(sizeof(IscQuad) == 8, "ISC_QUAD is 8 bytes");

// ---------------------------------------------------------------------------
// Descriptors (XSQLDA version 1)

// One described column or parameter. `sqldata` and `sqlind` point into
// buffers that the caller owns (see Da).
struct XSQLVAR {
  int16_t sqltype;  // SQL type code; bit 0 is the nullable flag
  int16_t sqlscale;
  int16_t sqlsubtype;
  int16_t sqllen;
  char* sqldata;
  int16_t* sqlind;
  int16_t sqlname_length;
  char sqlname[32];
  int16_t relname_length;
  char relname[32];
  int16_t ownname_length;
  char ownname[32];
  int16_t aliasname_length;
  char aliasname[32];
};
static_assert(sizeof(XSQLVAR) == 160, "XSQLVAR is 160 bytes");

// A descriptor head followed by `sqln` variables (declared as one; the
// block is allocated for all of them).
struct XSQLDA {
  int16_t version;
  char sqldaid[8];
  int32_t sqldabc;
  int16_t sqln;  // room
  int16_t sqld;  // variables described by the library
  XSQLVAR sqlvar[1];
};
static_assert(sizeof(XSQLDA) == 184, "XSQLDA with one variable is 184 bytes");
static_assert(offsetof(XSQLDA, sqlvar) == 24, "XSQLDA head is 24 bytes");

// Bytes of an XSQLDA with room for n variables (n >= 1).
constexpr size_t xsqldaSize(size_t n) { return sizeof(XSQLDA) + sizeof(XSQLVAR) * (n - 1); }

constexpr uint16_t SQLDA_VERSION1 = 1;
constexpr uint16_t SQL_DIALECT_V6 = 3;
constexpr uint16_t DSQL_drop = 2;

// SQL type codes (without the nullable flag).
constexpr int SQL_VARYING = 448;
constexpr int SQL_TEXT = 452;
constexpr int SQL_DOUBLE = 480;
constexpr int SQL_FLOAT = 482;
constexpr int SQL_LONG = 496;
constexpr int SQL_SHORT = 500;
constexpr int SQL_TIMESTAMP = 510;
constexpr int SQL_BLOB = 520;
constexpr int SQL_D_FLOAT = 530;
constexpr int SQL_ARRAY = 540;
constexpr int SQL_QUAD = 550;
constexpr int SQL_TYPE_TIME = 560;
constexpr int SQL_TYPE_DATE = 570;
constexpr int SQL_INT64 = 580;
constexpr int SQL_TIMESTAMP_TZ_EX = 32748;
constexpr int SQL_TIME_TZ_EX = 32750;
constexpr int SQL_INT128 = 32752;
constexpr int SQL_TIMESTAMP_TZ = 32754;
constexpr int SQL_TIME_TZ = 32756;
constexpr int SQL_DEC16 = 32760;
constexpr int SQL_DEC34 = 32762;
constexpr int SQL_BOOLEAN = 32764;
constexpr int SQL_NULL = 32766;

// Error codes that reading a blob tests for.
constexpr IscStatus isc_segment = 335544366;
constexpr IscStatus isc_segstr_eof = 335544367;

// Database parameter buffer (DPB) codes.
constexpr uint8_t isc_dpb_version1 = 1;
constexpr uint8_t isc_dpb_user_name = 28;
constexpr uint8_t isc_dpb_password = 29;
constexpr uint8_t isc_dpb_lc_ctype = 48;
constexpr uint8_t isc_dpb_sql_role_name = 60;

// Transaction parameter buffer (TPB) codes.
constexpr uint8_t isc_tpb_version3 = 3;
constexpr uint8_t isc_tpb_consistency = 1;
constexpr uint8_t isc_tpb_concurrency = 2;
constexpr uint8_t isc_tpb_wait = 6;
constexpr uint8_t isc_tpb_nowait = 7;
constexpr uint8_t isc_tpb_read = 8;
constexpr uint8_t isc_tpb_write = 9;
constexpr uint8_t isc_tpb_read_committed = 15;
constexpr uint8_t isc_tpb_rec_version = 17;
constexpr uint8_t isc_tpb_lock_timeout = 21;

// Statement information items.
constexpr uint8_t isc_info_end = 1;
constexpr uint8_t isc_info_truncated = 2;
constexpr uint8_t isc_info_req_select_count = 13;
constexpr uint8_t isc_info_req_update_count = 14;
constexpr uint8_t isc_info_req_delete_count = 15;
constexpr uint8_t isc_info_req_insert_count = 16;
constexpr uint8_t isc_info_sql_stmt_type = 21;
constexpr uint8_t isc_info_sql_records = 23;
constexpr int64_t isc_info_sql_stmt_select = 1;
constexpr int64_t isc_info_sql_stmt_select_for_upd = 12;

// ---------------------------------------------------------------------------
// Entry points

// The table of entry points, resolved by name. The first 20 are required;
// the last 4 may stay null.
struct FbApi {
  IscStatus (*isc_attach_database)(IscStatus*, int16_t, const char*, FbHandle*, int16_t, const char*) = nullptr;
  IscStatus (*isc_detach_database)(IscStatus*, FbHandle*) = nullptr;
  IscStatus (*isc_start_multiple)(IscStatus*, FbHandle*, int16_t, void*) = nullptr;
  IscStatus (*isc_commit_transaction)(IscStatus*, FbHandle*) = nullptr;
  IscStatus (*isc_rollback_transaction)(IscStatus*, FbHandle*) = nullptr;
  IscStatus (*isc_dsql_allocate_statement)(IscStatus*, FbHandle*, FbHandle*) = nullptr;
  IscStatus (*isc_dsql_prepare)(IscStatus*, FbHandle*, FbHandle*, uint16_t, const char*, uint16_t, XSQLDA*) = nullptr;
  IscStatus (*isc_dsql_describe)(IscStatus*, FbHandle*, uint16_t, XSQLDA*) = nullptr;
  IscStatus (*isc_dsql_describe_bind)(IscStatus*, FbHandle*, uint16_t, XSQLDA*) = nullptr;
  IscStatus (*isc_dsql_execute)(IscStatus*, FbHandle*, FbHandle*, uint16_t, const XSQLDA*) = nullptr;
  IscStatus (*isc_dsql_execute2)(IscStatus*, FbHandle*, FbHandle*, uint16_t, const XSQLDA*, const XSQLDA*) = nullptr;
  IscStatus (*isc_dsql_execute_immediate)(IscStatus*, FbHandle*, FbHandle*, uint16_t, const char*, uint16_t,
                                          const XSQLDA*) = nullptr;
  IscStatus (*isc_dsql_fetch)(IscStatus*, FbHandle*, uint16_t, const XSQLDA*) = nullptr;
  IscStatus (*isc_dsql_free_statement)(IscStatus*, FbHandle*, uint16_t) = nullptr;
  IscStatus (*isc_dsql_sql_info)(IscStatus*, FbHandle*, int16_t, const char*, int16_t, char*) = nullptr;
  IscStatus (*isc_open_blob2)(IscStatus*, FbHandle*, FbHandle*, FbHandle*, IscQuad*, uint16_t,
                              const uint8_t*) = nullptr;
  IscStatus (*isc_create_blob2)(IscStatus*, FbHandle*, FbHandle*, FbHandle*, IscQuad*, int16_t, const char*) = nullptr;
  IscStatus (*isc_get_segment)(IscStatus*, FbHandle*, uint16_t*, uint16_t, char*) = nullptr;
  IscStatus (*isc_put_segment)(IscStatus*, FbHandle*, uint16_t, const char*) = nullptr;
  IscStatus (*isc_close_blob)(IscStatus*, FbHandle*) = nullptr;
  // Optional.
  int32_t (*fb_interpret)(char*, unsigned, const IscStatus**) = nullptr;
  IscStatus (*isc_interprete)(char*, const IscStatus**) = nullptr;
  int32_t (*isc_sqlcode)(const IscStatus*) = nullptr;
  void (*isc_get_client_version)(char*) = nullptr;
};

// The process-wide table. Filled once by loadFirebird and then only read;
// callers use it after loadFirebird returned true.
const FbApi& fbApi();

// ---------------------------------------------------------------------------
// Loading

// The library files to try, in order: $KBVARNO_FIREBIRD (when set and not
// empty), the executable's folder (its linOS folder first), the current
// folder's linOS folder, each of `folders` (linOS first), then the names
// the dynamic loader looks up itself and two usual install paths.
std::vector<std::string> candidates(const std::vector<std::string>& folders);

// Opens the first candidate that opens (RTLD_NOW, symbols kept local) and
// resolves the entry points into `api`. False with the reason in `error`
// when none opens or a required entry point is missing; the library that
// opened is then left open.
bool loadInto(FbApi& api, const std::vector<std::string>& paths, std::string& error);

// Loads the process-wide library once; true when it is usable. A failed
// load keeps its reason (loadError) and the next call tries again from the
// first candidate. Safe to call from several threads.
bool loadFirebird(const std::vector<std::string>& folders);
// The reason of the last failed load ("" before any failure).
std::string loadError();
// Empties the load error text (module start-up).
void resetLoadError();

}  // namespace varno::fb
