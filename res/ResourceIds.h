#pragma once

// Numeric ids of the resources embedded in the program.
enum ResourceId : int {
    IDR_TEMPLATE_PACKAGE = 181, // blank macro-enabled document, unpacked and refilled in Advanced mode
};
