#pragma once

// Makes the receipt preview the page every print falls back to: it is pushed onto the page
// stack of the home screen's current tab (over the whole window when no home screen is shown).
void installReceiptPreviewOpener();
