#include "app/UnsupportedBrowserReader.h"

#include "app/Texts.h"

namespace balcora {

void UnsupportedBrowserReader::read(const std::string&, Completion completion)
{
    m_scheduler.postToMain([completion = std::move(completion)] {
        completion(std::nullopt, std::string(texts::browserNotSupported));
    });
}

} // namespace balcora
