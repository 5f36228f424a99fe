/* A stand-in for the Firebird client library, for the loader's tests: it
 * exports the 20 entry points the package requires (every call fails) and
 * none of the optional ones. Built with FBCLIENT_STUB_INCOMPLETE it lacks
 * isc_dsql_sql_info. */
#include <stdint.h>

static intptr_t stubFailure(intptr_t* status) {
  status[0] = 1;
  status[1] = 335544321; /* any error code */
  status[2] = 0;
  return status[1];
}

#define STUB(name) \
  intptr_t name(intptr_t* status) { return stubFailure(status); }

STUB(isc_attach_database)
STUB(isc_detach_database)
STUB(isc_start_multiple)
STUB(isc_commit_transaction)
STUB(isc_rollback_transaction)
STUB(isc_dsql_allocate_statement)
STUB(isc_dsql_prepare)
STUB(isc_dsql_describe)
STUB(isc_dsql_describe_bind)
STUB(isc_dsql_execute)
STUB(isc_dsql_execute2)
STUB(isc_dsql_execute_immediate)
STUB(isc_dsql_fetch)
STUB(isc_dsql_free_statement)
#ifndef FBCLIENT_STUB_INCOMPLETE
STUB(isc_dsql_sql_info)
#endif
STUB(isc_open_blob2)
STUB(isc_create_blob2)
STUB(isc_get_segment)
STUB(isc_put_segment)
STUB(isc_close_blob)
