/*
 * Watches received bytes and keeps the first of the given prompt characters seen; later arrivals
 * change nothing once one is kept.
 */
#include "link/prompt_watch.h"

namespace zarvex {

PromptWatch::PromptWatch(EventBus& events, std::string prompts)
    : prompts_(std::move(prompts)), subscription_(events, [this](const Event& event) {
          const auto* rx = std::get_if<RxEvent>(&event);
          if (!rx || seen_ != '\0')
              return;
          const auto at = rx->bytes.find_first_of(prompts_);
          if (at != std::string::npos)
              seen_ = rx->bytes[at];
      }) {}

} // namespace zarvex
