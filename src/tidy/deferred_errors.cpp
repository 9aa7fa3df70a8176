/*
 * Tells error boxes from others by caption alone and answers them Ok without showing them,
 * whatever their buttons.
 */
#include "tidy/deferred_errors.h"

#include "res/messages.h"

namespace quillet {

MessageAnswer DeferredErrors::ShowMessage(const std::string& text, const std::string& caption, MessageButtons buttons,
                                          MessageIcon icon) {
  if (caption != text::kCaptionError) return inner_.ShowMessage(text, caption, buttons, icon);
  // Tests the optional, not the string, so even an empty first text keeps later ones out.
  if (!first_) first_ = text;
  return MessageAnswer::Ok;
}

}  // namespace quillet
