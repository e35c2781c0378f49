// `velmora --copy-to-server "<connection>"`: moves the company's file to a team server.
#pragma once

#include <string>

// Copies gastos.db and its receipts into the empty server database, printing what was copied;
// returns the process's exit code (0 when everything was copied, 1 when nothing was).
int run_copy_to_server(const std::string& conninfo);
