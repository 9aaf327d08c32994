#include "storage/HistoryExport.h"

#include "model/Category.h"
#include "storage/Texts.h"

#include <sqlite3.h>

#include <array>
#include <charconv>
#include <cstdint>
#include <sys/stat.h>

namespace balcora::history {

namespace {

StoreError errorOf(sqlite3* db)
{
    return StoreError { sqlite3_extended_errcode(db), sqlite3_errmsg(db) };
}

std::string columnText(sqlite3_stmt* statement, int column)
{
    const auto* text = sqlite3_column_text(statement, column);
    if (!text)
        return {};
    return { reinterpret_cast<const char*>(text), static_cast<std::size_t>(sqlite3_column_bytes(statement, column)) };
}

// Copies the text, each byte sequence that is not UTF-8 replaced by U+FFFD.
std::string validUTF8(std::string_view text)
{
    std::string result;
    result.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = 0;
        std::uint32_t minimum = 0;
        if (lead < 0x80) {
            length = 1;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            minimum = 0x80;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            minimum = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            minimum = 0x10000;
        }
        bool valid = length > 0 && i + length <= text.size();
        std::uint32_t code = length == 1 ? lead : lead & (0x7Fu >> length);
        for (std::size_t k = 1; valid && k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            valid = (next & 0xC0) == 0x80;
            code = (code << 6) | (next & 0x3Fu);
        }
        valid = valid && code >= minimum && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF);
        if (valid) {
            result.append(text.substr(i, length));
            i += length;
        } else {
            result += "\xEF\xBF\xBD";
            ++i;
        }
    }
    return result;
}

// The shortest text that reads back as the same number.
std::string number(double value)
{
    std::array<char, 32> buffer {};
    const auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    if (error != std::errc())
        return "0";
    return { buffer.data(), end };
}

std::string csvField(std::string_view text)
{
    auto field = validUTF8(text);
    if (field.find_first_of(",\"\r\n") == std::string::npos)
        return field;
    std::string quoted = "\"";
    for (const char c : field) {
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    return quoted + '"';
}

std::string jsonString(std::string_view text)
{
    std::string result = "\"";
    for (const char c : validUTF8(text)) {
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
        case '"':
            result += "\\\"";
            break;
        case '\\':
            result += "\\\\";
            break;
        case '\n':
            result += "\\n";
            break;
        case '\r':
            result += "\\r";
            break;
        case '\t':
            result += "\\t";
            break;
        default:
            if (byte < 0x20) {
                constexpr char hex[] = "0123456789abcdef";
                result += "\\u00";
                result += hex[byte >> 4];
                result += hex[byte & 0xF];
            } else {
                result += c;
            }
        }
    }
    return result + '"';
}

class Statement {
public:
    ~Statement() { sqlite3_finalize(m_statement); }
    bool prepare(sqlite3* db, const char* sql) { return sqlite3_prepare_v2(db, sql, -1, &m_statement, nullptr) == SQLITE_OK; }
    sqlite3_stmt* get() const { return m_statement; }

private:
    sqlite3_stmt* m_statement = nullptr;
};

} // namespace

bool isDate(std::string_view text)
{
    if (text.size() != 10 || text[4] != '-' || text[7] != '-')
        return false;
    int parts[3] {};
    const std::array<std::string_view, 3> fields { text.substr(0, 4), text.substr(5, 2), text.substr(8, 2) };
    for (std::size_t i = 0; i < fields.size(); ++i) {
        for (const char c : fields[i]) {
            if (c < '0' || c > '9')
                return false;
        }
        std::from_chars(fields[i].data(), fields[i].data() + fields[i].size(), parts[i]);
    }
    const int year = parts[0];
    const int month = parts[1];
    const int day = parts[2];
    if (month < 1 || month > 12 || day < 1)
        return false;
    constexpr int days[] = { 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31 };
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return day <= days[month - 1] + (month == 2 && leap ? 1 : 0);
}

Expected<std::vector<HistoryRow>, StoreError> read(const std::string& storePath, const HistoryRange& range)
{
    // SQLite would open a directory or a FIFO and fail late, or block; only a regular file is a store.
    struct stat status {};
    if (stat(storePath.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
        return StoreError { SQLITE_CANTOPEN, std::string(storagetexts::noStore) + " " + storePath };

    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(storePath.c_str(), &raw, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
    std::unique_ptr<sqlite3, int (*)(sqlite3*)> db(raw, sqlite3_close_v2);
    if (rc != SQLITE_OK) {
        StoreError error { rc, raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc) };
        return error;
    }
    // A reader waits only while the writer checkpoints; a second is plenty.
    sqlite3_busy_timeout(db.get(), 1000);

    Statement select;
    if (!select.prepare(db.get(),
                        "SELECT d.ZDAY, d.ZKEY, a.ZNAME, a.ZCATEGORYVALUE, d.ZSECONDS FROM ZDAYACTIVITY d "
                        "LEFT JOIN ZACTIVITY a ON a.ZKEY = d.ZKEY "
                        "WHERE (?1 IS NULL OR d.ZDAY >= ?1) AND (?2 IS NULL OR d.ZDAY <= ?2) "
                        "ORDER BY d.ZDAY, d.ZSECONDS DESC, d.ZKEY"))
        return errorOf(db.get());
    const auto bind = [&](int index, const std::optional<std::string>& value) {
        if (value)
            sqlite3_bind_text(select.get(), index, value->data(), static_cast<int>(value->size()), SQLITE_TRANSIENT);
    };
    bind(1, range.from);
    bind(2, range.to);

    std::vector<HistoryRow> rows;
    int step = SQLITE_ROW;
    while ((step = sqlite3_step(select.get())) == SQLITE_ROW) {
        HistoryRow row;
        row.day = columnText(select.get(), 0);
        row.key = columnText(select.get(), 1);
        const bool hasItem = sqlite3_column_type(select.get(), 2) != SQLITE_NULL;
        row.name = hasItem ? columnText(select.get(), 2) : row.key;
        const auto category = categoryFromRaw(columnText(select.get(), 3));
        row.category = std::string(rawValue(category.value_or(Category::pending)));
        row.seconds = sqlite3_column_double(select.get(), 4);
        rows.push_back(std::move(row));
    }
    if (step != SQLITE_DONE)
        return errorOf(db.get());
    return rows;
}

std::string format(const std::vector<HistoryRow>& rows, HistoryFormat format)
{
    std::string out;
    if (format == HistoryFormat::csv) {
        out = "date,key,name,category,seconds\r\n";
        for (const auto& row : rows) {
            out += csvField(row.day) + ',' + csvField(row.key) + ',' + csvField(row.name) + ',' + csvField(row.category)
                + ',' + number(row.seconds) + "\r\n";
        }
        return out;
    }
    out = "[";
    bool first = true;
    for (const auto& row : rows) {
        out += first ? "\n" : ",\n";
        first = false;
        out += "  {\"date\": " + jsonString(row.day) + ", \"key\": " + jsonString(row.key) + ", \"name\": "
            + jsonString(row.name) + ", \"category\": " + jsonString(row.category) + ", \"seconds\": "
            + number(row.seconds) + "}";
    }
    out += rows.empty() ? "]\n" : "\n]\n";
    return out;
}

} // namespace balcora::history
