// The three tables of update texts and the choice among them.
#pragma once

#include <string>
#include <vector>

#include "updates/updates.h"

namespace updates {

const UpdateTexts& french_texts();
const UpdateTexts& english_texts();
const UpdateTexts& arabic_texts();
// The table for the first name of `languages` (Arabic, French, otherwise English).
UpdateTexts update_texts_for(const std::vector<std::string>& languages);

}  // namespace updates
