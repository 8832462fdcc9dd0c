/*
 * Gathers redirected prints in a string: the static callback Flush finds the living capture
 * through active_.
 */
#include "support/print_capture.h"

#include "common/common.h"

PrintCapture *PrintCapture::active_;

PrintCapture::PrintCapture() {
  active_ = this;
  Com_BeginRedirect(buffer_, sizeof(buffer_), Flush);
}

PrintCapture::~PrintCapture() {
  Com_EndRedirect();
  active_ = nullptr;
}

void PrintCapture::Flush(char *buffer) {
  if (active_) {
    active_->text_ += buffer;
    active_->flushes_++;
    // Emptied so that Text, which joins text_ and buffer_, does not return this part twice.
    buffer[0] = '\0';
  }
}

std::string PrintCapture::Text() { return text_ + buffer_; }

void PrintCapture::Clear() {
  text_.clear();
  buffer_[0] = '\0';
  flushes_ = 0;
}
