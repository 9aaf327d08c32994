#pragma once

#include <cstdint>

namespace balcora {

class ModelObject;

// Told by a record whenever one of its attributes changes.
class ModelObjectObserver {
public:
    virtual ~ModelObjectObserver() = default;

    // The record's attributes changed and are not yet saved.
    virtual void objectDidChange(ModelObject& object) = 0;
};

// Base of the persistent records. Identity is the object's address: the store hands out one
// instance per stored record.
class ModelObject {
public:
    // Bookkeeping that belongs to the context holding the record.
    struct StoreState {
        ModelObjectObserver* observer = nullptr;
        std::int64_t primaryKey = 0; // 0 until the record is first saved
        std::int64_t version = 0;    // number of saves of the record
        bool dirty = false;
    };

    virtual ~ModelObject() = default;
    ModelObject(const ModelObject&) = delete;
    ModelObject& operator=(const ModelObject&) = delete;

    StoreState& storeState() { return m_storeState; }
    const StoreState& storeState() const { return m_storeState; }

protected:
    ModelObject() = default;

    void didChange()
    {
        if (m_storeState.observer)
            m_storeState.observer->objectDidChange(*this);
    }

private:
    StoreState m_storeState;
};

} // namespace balcora
