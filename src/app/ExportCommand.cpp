#include "app/ExportCommand.h"

#include "app/Texts.h"
#include "storage/ActivityStore.h"

namespace balcora {

std::variant<ExportRequest, std::string> parseExportArguments(const std::vector<std::string>& arguments)
{
    ExportRequest request;
    bool sawFormat = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const auto& argument = arguments[i];
        const bool hasValue = i + 1 < arguments.size();
        if (argument == "--export") {
            if (!hasValue || (arguments[i + 1] != "csv" && arguments[i + 1] != "json"))
                return std::string(texts::exportNeedsFormat);
            request.format = arguments[++i] == "csv" ? HistoryFormat::csv : HistoryFormat::json;
            sawFormat = true;
        } else if (argument == "--from" || argument == "--to") {
            if (!hasValue || !history::isDate(arguments[i + 1]))
                return std::string(texts::exportNeedsDate) + " " + argument;
            (argument == "--from" ? request.range.from : request.range.to) = arguments[++i];
        } else {
            return std::string(texts::unknownOption) + " " + argument;
        }
    }
    if (!sawFormat)
        return std::string(texts::exportNeedsFormat);
    if (request.range.from && request.range.to && *request.range.from > *request.range.to)
        return std::string(texts::exportEmptyRange);
    return request;
}

int runExport(const ExportRequest& request, const std::filesystem::path& applicationSupport, std::FILE* out,
              std::FILE* err)
{
    const auto path = applicationSupport / ActivityStore::folderName / ActivityStore::storeName;
    const auto rows = history::read(path.string(), request.range);
    if (!rows) {
        std::fprintf(err, "balcora: %s %s\n", texts::exportUnreadable, rows.error().message.c_str());
        return 1;
    }
    const auto text = history::format(rows.value(), request.format);
    const bool written = std::fwrite(text.data(), 1, text.size(), out) == text.size();
    if (!written || std::fflush(out) != 0 || std::ferror(out)) {
        std::fprintf(err, "balcora: %s\n", texts::exportNotWritten);
        return 1;
    }
    return 0;
}

} // namespace balcora
