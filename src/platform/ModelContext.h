#pragma once

#include "base/Expected.h"
#include "base/Signal.h"
#include "model/Activity.h"
#include "model/DayActivity.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace balcora {

// A failure of the store, with SQLite's result code and message.
struct StoreError {
    static constexpr const char* domain = "Balcora.Storage";
    int code = 0;
    std::string message;

    const std::string& localizedDescription() const { return message; }
};

// The one context through which records are read and written, on the main thread.
class ModelContext {
public:
    virtual ~ModelContext() = default;

    // Every stored activity, in the store's order; the same instance for the same record.
    virtual Expected<std::vector<std::shared_ptr<Activity>>, StoreError> fetchActivities() = 0;

    // Every stored day record, in the store's order; the same instance for the same record.
    virtual Expected<std::vector<std::shared_ptr<DayActivity>>, StoreError> fetchDayActivities() = 0;

    // The day records of one day, found through the index on the day, in the store's order; the
    // same instances as fetchDayActivities() hands out.
    virtual Expected<std::vector<std::shared_ptr<DayActivity>>, StoreError> fetchDayActivities(const std::string& day) = 0;

    // One day record's figures, read without making its object; the views last for the call only.
    struct DaySeconds {
        std::string_view day;
        std::string_view key;
        double seconds = 0;
    };

    // Calls the visitor for every day record fetchDayActivities() would return, with the figures
    // the context holds now (unsaved changes included), without making objects of the stored ones.
    virtual std::optional<StoreError> visitDaySeconds(const std::function<void(const DaySeconds&)>& visit) = 0;

    // Registers a new record; it is written at the next save.
    virtual void insert(const std::shared_ptr<Activity>& activity) = 0;
    virtual void insert(const std::shared_ptr<DayActivity>& day) = 0;

    // Marks a record for removal at the next save.
    virtual void remove(const std::shared_ptr<Activity>& activity) = 0;
    virtual void remove(const std::shared_ptr<DayActivity>& day) = 0;

    // Whether anything was inserted, removed or changed since the last successful save.
    virtual bool hasChanges() const = 0;

    // Writes every pending change in one transaction; on failure the changes stay pending.
    virtual std::optional<StoreError> save() = 0;

    // Called after any attribute of a record of this context changes.
    virtual const Signal<const ModelObject*>& objectDidChange() const = 0;
};

} // namespace balcora
