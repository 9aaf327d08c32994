#pragma once

#include "storage/HistoryExport.h"

#include <cstdio>
#include <filesystem>

namespace balcora {

// "--export csv|json [--from YYYY-MM-DD] [--to YYYY-MM-DD]", as given on the command line.
struct ExportRequest {
    HistoryFormat format = HistoryFormat::csv;
    HistoryRange range;
};

// Writes the history of the store below the folder to `out`; the exit status: 0, or 1 with a
// message on `err` when the store cannot be read or the output cannot be written.
int runExport(const ExportRequest& request, const std::filesystem::path& applicationSupport, std::FILE* out,
              std::FILE* err);

} // namespace balcora
