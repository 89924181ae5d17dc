#pragma once

namespace px800::app {

// Object-file formats, as the save dialog's filter index numbers them.
enum class FileFormat { Bin = 1, Hex = 2, Srec = 3 };

}  // namespace px800::app
