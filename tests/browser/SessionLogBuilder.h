#pragma once

#include <cstdint>
#include <cstring>
#include <string>

namespace balcora::test {

// Writes Chromium session command logs byte by byte, as the browser lays them out.
class SessionLogBuilder {
public:
    explicit SessionLogBuilder(std::int32_t version = 3, bool header = true)
    {
        if (header) {
            put<std::uint32_t>(0x53534E53);
            put<std::int32_t>(version);
        }
    }

    SessionLogBuilder& command(std::uint8_t id, const std::string& payload)
    {
        put<std::uint16_t>(static_cast<std::uint16_t>(payload.size() + 1));
        bytes.push_back(static_cast<char>(id));
        bytes += payload;
        return *this;
    }
    SessionLogBuilder& ints(std::uint8_t id, std::int32_t a, std::int32_t b) { return command(id, pack(a) + pack(b)); }
    SessionLogBuilder& tabWindow(std::int32_t window, std::int32_t tab) { return ints(0, window, tab); }
    SessionLogBuilder& tabIndex(std::int32_t tab, std::int32_t index) { return ints(2, tab, index); }
    SessionLogBuilder& selectedNavigation(std::int32_t tab, std::int32_t index) { return ints(7, tab, index); }
    SessionLogBuilder& selectedTab(std::int32_t window, std::int32_t index) { return ints(8, window, index); }
    SessionLogBuilder& activeWindow(std::int32_t window) { return command(20, pack(window)); }
    SessionLogBuilder& tabClosed(std::int32_t tab) { return command(16, pack(tab) + pack(0) + pack(0) + pack(0)); }
    SessionLogBuilder& windowClosed(std::int32_t window) { return command(17, pack(window) + pack(0) + pack(0) + pack(0)); }
    SessionLogBuilder& marker() { return command(255, ""); }
    SessionLogBuilder& navigation(std::int32_t tab, std::int32_t index, const std::string& url,
                                  const std::u16string& title = u"Título")
    {
        std::string fields = pack(tab) + pack(index) + string(url);
        fields += pack(static_cast<std::int32_t>(title.size()));
        fields.append(reinterpret_cast<const char*>(title.data()), title.size() * 2);
        align(fields);
        fields += string("state") + pack(0); // page state and transition, which the reader skips
        return command(6, pack(static_cast<std::int32_t>(fields.size())) + fields);
    }

    // A window with tabs (tab ids 10·window + position), each on one address, the given one selected.
    SessionLogBuilder& window(std::int32_t window, std::initializer_list<const char*> urls, std::int32_t selected)
    {
        std::int32_t position = 0;
        for (const char* url : urls) {
            const std::int32_t tab = 10 * window + position;
            tabWindow(window, tab).tabIndex(tab, position).navigation(tab, 0, url).selectedNavigation(tab, 0);
            ++position;
        }
        return selectedTab(window, selected);
    }

    template <typename T>
    static std::string pack(T value)
    {
        std::string out(sizeof(T), '\0');
        std::memcpy(out.data(), &value, sizeof(T));
        return out;
    }
    static void align(std::string& s) { s.resize((s.size() + 3) / 4 * 4, '\0'); }
    static std::string string(const std::string& s)
    {
        std::string out = pack(static_cast<std::int32_t>(s.size())) + s;
        align(out);
        return out;
    }

    template <typename T>
    void put(T value) { bytes += pack(value); }

    std::string bytes;
};

} // namespace balcora::test
