// The reading and export steps of one run, made from the converter core: the request's
// folders (made absolute when the run starts), range and selection, the machine's
// registered owner (from the registry) as the name the MetaStock folder is opened under.
#pragma once

#include <functional>
#include <memory>

#include "vantor/run.h"

namespace vantor {

std::unique_ptr<ConversionSteps> MakeConversionSteps(const RunRequest& request, RunView& view,
                                                     std::function<bool()> stopped);

}  // namespace vantor
