#include "shell/language.h"

#include <cstdlib>

namespace fennark {

int InterfaceLang = -1;
std::string EscHint = "(Нажмите Esc для отмены операции)";
const char* const EscHintEn = "(Press Esc to cancel the operation)";

namespace {

constexpr const char* kEscHintEnglish = "(Press Esc to cancel operation)";

bool IsCLocale(std::string_view name) {
  return name.empty() || name == "C" || name == "POSIX" || name.substr(0, 2) == "C.";
}

std::string_view NonEmpty(const EnvLookup& env, const char* name) {
  const char* value = env(name);
  return value ? std::string_view(value) : std::string_view();
}

}  // namespace

int LanguageOfLocale(std::string_view localeName) {
  const std::size_t end = localeName.find_first_of("_.@-");
  std::string primary(localeName.substr(0, end));
  for (char& c : primary) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (primary == "ru") return 0;
  if (primary == "en") return 1;
  return -1;
}

int GetDefaultLanguage(const EnvLookup& env) {
  std::string_view locale;
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    locale = NonEmpty(env, name);
    if (!locale.empty()) break;
  }
  // The C and POSIX locales (and none at all) are the untranslated messages: English.
  if (IsCLocale(locale)) return 1;
  const std::string_view list = NonEmpty(env, "LANGUAGE");
  const std::string_view first = list.substr(0, list.find(':'));
  if (!first.empty()) return LanguageOfLocale(first);
  return LanguageOfLocale(locale);
}

int GetDefaultLanguage() {
  return GetDefaultLanguage([](const char* name) { return std::getenv(name); });
}

const std::vector<TCaptionText>& MainWindowEnglishTexts() {
  using K = TCaptionKind;
  static const std::vector<TCaptionText> texts = {
      {"mFile", K::Caption, "&Файл", "&File"},
      {"MmFopen", K::Caption, "Открыть", "&Open"},
      {"MmFsave", K::Caption, "Сохранить как", "&Save As"},
      {"MmHistory", K::Caption, "Недавно открытые файлы", "&Last Files"},
      {"MmExit", K::Caption, "Выход", "E&xit"},
      {"MmEdit", K::Caption, "&Правка", "&Edit"},
      {"MmUndo", K::Caption, "&Отменить", "&Undo"},
      {"MmSearch", K::Caption, "По&иск", "&Search"},
      {"MmSearchNext", K::Caption, "Искать &далее", "Search &Again"},
      {"MmBufer", K::Caption, "&Буфер", "&Buffer"},
      {"MmFillBufer", K::Caption, "Заполнить буфер", "&Fill Buffer"},
      {"MmSwap", K::Caption, "Перестановка байтов", "S&wap Bytes"},
      {"MmCheckSum", K::Caption, "Контрольная сумма", "&Checksum"},
      {"MmOper", K::Caption, "&Операция", "&Operation"},
      {"MmRead", K::Caption, "Считывание", "&Read device"},
      {"MmWrite", K::Caption, "Программирование", "&Write device"},
      {"MmCompare", K::Caption, "Сравнение", "&Compare"},
      {"ScRun", K::Caption, "Выполнить сценарий", "Run &Script"},
      {"MmSpiErase", K::Caption, "Стереть чип", "&Erase device"},
      {"MmCheckFF", K::Caption, "Проверить на чистоту", "&Blank check"},
      {"MmReadId", K::Caption, "Считать ID", "&Read ID"},
      {"MmRdStatReg", K::Caption, "Считать регистр  статуса", "&Read status register"},
      {"MmWrStatReg", K::Caption, "Записать регистр статуса", "&Write status register"},
      {"MmUnprotect", K::Caption, "Снять защиту", "&Unprotect"},
      {"MmChipSelect", K::Caption, "&Выбор чипа", "&Select device"},
      {"MmChipSelect2", K::Caption, "Выбрать из списка", "Select from the list"},
      {"MmAutoSel", K::Caption, "Автовыбор SPI чипа", "Auto Select SPI chip"},
      {"MmSettings", K::Caption, "&Настройки", "&Settings"},
      {"MmI2CFrec", K::Caption, "&Частота шины I2C", "&I2C bus frequency"},
      {"MmAck", K::Caption, "Проверка ACK", "ACK &test"},
      {"MmLang", K::Caption, "&Язык", "&Language"},
      {"MmRus", K::Caption, "&Русский", "&Русский"},
      {"MmEng", K::Caption, "English", "&English"},
      {"MmScen", K::Caption, "Сценарий", "&Script"},
      {"ScErase", K::Caption, "Стереть чип", "&Erase device"},
      {"ScCheckFF", K::Caption, "Проверить на чистоту", "&Blank check"},
      {"ScWrite", K::Caption, "Программирование чипа", "&Write device"},
      {"ScCompare", K::Caption, "Сравнение", "&Compare"},
      {"SBFind", K::Caption, "Найти", "Search"},
      {"MmAutoSave", K::Caption, "Автосохранение", "Autosave"},
      {"MmDirectory", K::Caption, "Выбор папки", "Folder selection"},
      {"MmOpenDir", K::Caption, "Открыть папку с дампами", "Open dumps folder"},
      {"OpenDir", K::Caption, "Открыть папку с дампами", "Open dumps folder"},
      {"SPI1", K::Caption, "Автовыбор SPI чипа", "SPI chip autoselect"},
      {"UID1", K::Caption, "Считать UID", "Read UID"},
      {"SelAll", K::Caption, "Выделить все", "Select All"},
      {"Cpy", K::Caption, "Копировать", "Copy"},
      {"Clr", K::Caption, "Очистить", "Clear"},
      {"SavToFl", K::Caption, "Сохранить в файл", "Save to file"},
      {"MmExtention", K::Caption, "Формат файла", "File extension"},
      {"HexEditor", K::Hint, "Для загрузки файла перетащите его в окно Hex редактора.",
       "To download a file, drag it to the Hex Editor window."},
  };
  return texts;
}

const std::vector<const char*>& SearchComboItems(int language) {
  static const std::vector<const char*> russian = {"Поиск Hex-значений", "Поиск текста"};
  static const std::vector<const char*> english = {"Search Hex-values", "Search text"};
  return language == 1 ? english : russian;
}

void ApplyLanguage(int language, TCaptionView& view) {
  if (language != 1) return;
  for (const TCaptionText& t : MainWindowEnglishTexts()) {
    if (t.kind == TCaptionKind::Hint) {
      view.SetHint(t.component, t.english);
    } else {
      view.SetCaption(t.component, t.english);
    }
  }
  view.SetComboItems("CBSearch", SearchComboItems(1));
  EscHint = kEscHintEnglish;
}

}  // namespace fennark
