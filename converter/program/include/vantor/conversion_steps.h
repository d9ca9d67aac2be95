// The reading and export steps of one run, made from the converter core for the
// window's run.
#pragma once

#include <functional>
#include <memory>

#include "vantor/run.h"

namespace vantor::win32 {

std::unique_ptr<ConversionSteps> MakeConversionSteps(const RunRequest& request, RunView& view,
                                                     std::function<bool()> stopped);

}  // namespace vantor::win32
