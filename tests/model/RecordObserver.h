#pragma once

#include "model/ModelObject.h"

#include <functional>
#include <vector>

namespace balcora {

// Records every change a record reports, and lets a test look at the record at that moment.
class RecordObserver final : public ModelObjectObserver {
public:
    void objectDidChange(ModelObject& object) override
    {
        changed.push_back(&object);
        if (onChange)
            onChange(object);
    }

    std::vector<ModelObject*> changed;
    std::function<void(ModelObject&)> onChange;
};

} // namespace balcora
