// Package firebird: Firebird databases for Varno+ programs. Connections
// (firebird.connecter, firebird.creer), statements with "?" parameters and
// scripts, rows all at once or one by one, generators, explicit
// transactions, and metadata queries. Not opened automatically: the
// registry opens it the first time a program names it.
//
// Every method that runs SQL joins the connection's explicit transaction
// when one is open; otherwise it runs in a transaction of its own that it
// commits at the end and rolls back when anything fails.
#pragma once

#include "lang/api.h"

namespace varno {

// Module initialiser: empties the client library's load error, computes
// the date origin and registers the package. Start-up calls it once; later
// calls do nothing.
void initPkgFirebird();

// The package's opener: makes the connection methods and the package table.
Value openFirebirdLib(Interp& ctx);

}  // namespace varno
