#pragma once

#include "base/Expected.h"
#include "platform/ModelContext.h"

#include <memory>
#include <string>

namespace balcora {

// The model store: one SQLite file in the persistence framework's layout, and its main context.
class SqliteStore {
public:
    // Opens or creates the store file; a store holding only activities is brought up to the
    // two-entity schema in one transaction.
    static Expected<std::unique_ptr<SqliteStore>, StoreError> open(const std::string& path);

    virtual ~SqliteStore() = default;

    // The one context of the store, for the main thread.
    virtual ModelContext& mainContext() = 0;

    // The path of the store file.
    virtual const std::string& path() const = 0;
};

} // namespace balcora
