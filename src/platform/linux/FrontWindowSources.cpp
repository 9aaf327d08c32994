#include "platform/linux/FrontWindowSources.h"

#include "platform/linux/X11ActiveWindow.h"

namespace balcora {

std::unique_ptr<FrontWindowSource> connectFrontWindowSource(std::function<void()> changed)
{
    return std::make_unique<X11ActiveWindow>(std::move(changed));
}

} // namespace balcora
