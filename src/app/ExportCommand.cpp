#include "app/ExportCommand.h"

#include "app/Texts.h"
#include "storage/ActivityStore.h"

namespace balcora {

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
