// The recognition library's reason for refusing a template, as the operator reads it.
#pragma once

#include <string>

// The reason in Chinese: where it is (page, question, the kind of box and its rect) and what is
// wrong. A reason the client does not know reads as a general refusal.
std::string SetUpReasonInChinese(const std::string &reason);
