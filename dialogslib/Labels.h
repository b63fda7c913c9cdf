// The dialogs libraries' own words on the screen (the texts of the dialogs
// themselves come from the core library).
#pragma once

namespace dialogslib::Labels {

inline constexpr char32_t Display[] = U"Терминал";
inline constexpr char32_t Warning[] = U"Внимание";
inline constexpr char32_t Yes[] = U"Да";
inline constexpr char32_t No[] = U"Нет";
inline constexpr char32_t Ok[] = U"OK";
inline constexpr char32_t Cancel[] = U"Отмена";
inline constexpr char32_t EnterKey[] = U"Ввод";
inline constexpr char32_t MenuHint[] = U"Стрелки и Enter или цифра: выбор, Esc: отмена";
inline constexpr char32_t YesNoHint[] = U"Y/1: да, N/0: нет, Enter: выбор, Esc: отмена";
inline constexpr char32_t EntryHint[] = U"Enter: ввод, Backspace: стереть, Esc: отмена";
inline constexpr char32_t WarningHint[] = U"Любая клавиша: продолжить";
inline constexpr char32_t KeyHint[] = U"Нажмите клавишу";

}  // namespace dialogslib::Labels
