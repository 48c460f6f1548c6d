#include "shell/language.h"

#include "base/ascii_case.h"

#include <cstdlib>

namespace fennark {

const char* const EscHintEn = "(Press Esc to cancel the operation)";

namespace {

constexpr const char* kEscHintRussian = "(Нажмите Esc для отмены операции)";
constexpr const char* kEscHintEnglish = "(Press Esc to cancel operation)";

bool IsCLocale(std::string_view name) {
  // The "C." test covers names with a character set, such as "C.UTF-8". An empty name counts as
  // the C locale as well.
  return name.empty() || name == "C" || name == "POSIX" || name.substr(0, 2) == "C.";
}

// An unset variable and an empty one both give an empty view. The view points into the text env
// returned, so that text must stay valid until the language is decided.
std::string_view NonEmpty(const EnvLookup& env, const char* name) {
  const char* value = env(name);
  return value ? std::string_view(value) : std::string_view();
}

}  // namespace

std::string InterfaceLanguage::EscHint() const { return englishCaptions_ ? kEscHintEnglish : kEscHintRussian; }

int LanguageOfLocale(std::string_view localeName) {
  const std::size_t end = localeName.find_first_of("_.@-");
  const std::string primary = AsciiLower(std::string(localeName.substr(0, end)));
  if (primary == "ru") return 0;
  if (primary == "en") return 1;
  return -1;
}

int GetDefaultLanguage(const EnvLookup& env) {
  std::string_view locale;
  // The first variable that is not empty decides, so LC_ALL overrides LC_MESSAGES, and that
  // overrides LANG.
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    locale = NonEmpty(env, name);
    if (!locale.empty()) break;
  }
  // The C and POSIX locales (and none at all) are the untranslated messages: English.
  if (IsCLocale(locale)) return 1;
  // LANGUAGE is a list separated by colons and counts only when the locale is not C. With
  // LANG=ru_RU.UTF-8 and LANGUAGE=en:ru the answer is 1; with LANG=C it is 1 whatever LANGUAGE
  // says.
  const std::string_view list = NonEmpty(env, "LANGUAGE");
  const std::string_view first = list.substr(0, list.find(':'));
  // Only the first entry is looked at: "de:ru" gives -1 and falls back neither to "ru" nor to the
  // locale.
  if (!first.empty()) return LanguageOfLocale(first);
  return LanguageOfLocale(locale);
}

int GetDefaultLanguage() {
  return GetDefaultLanguage([](const char* name) { return std::getenv(name); });
}

const std::vector<CaptionText>& MainWindowEnglishTexts() {
  using K = CaptionKind;
  static const std::vector<CaptionText> texts = {
      {Widget::mFile, K::Caption, "&Файл", "&File"},
      {Widget::MmFopen, K::Caption, "Открыть", "&Open"},
      {Widget::MmFsave, K::Caption, "Сохранить как", "&Save As"},
      {Widget::MmHistory, K::Caption, "Недавно открытые файлы", "&Last Files"},
      {Widget::MmExit, K::Caption, "Выход", "E&xit"},
      {Widget::MmEdit, K::Caption, "&Правка", "&Edit"},
      {Widget::MmUndo, K::Caption, "&Отменить", "&Undo"},
      {Widget::MmSearch, K::Caption, "По&иск", "&Search"},
      {Widget::MmSearchNext, K::Caption, "Искать &далее", "Search &Again"},
      {Widget::MmBufer, K::Caption, "&Буфер", "&Buffer"},
      {Widget::MmFillBufer, K::Caption, "Заполнить буфер", "&Fill Buffer"},
      {Widget::MmSwap, K::Caption, "Перестановка байтов", "S&wap Bytes"},
      {Widget::MmCheckSum, K::Caption, "Контрольная сумма", "&Checksum"},
      {Widget::MmOper, K::Caption, "&Операция", "&Operation"},
      {Widget::MmRead, K::Caption, "Считывание", "&Read device"},
      {Widget::MmWrite, K::Caption, "Программирование", "&Write device"},
      {Widget::MmCompare, K::Caption, "Сравнение", "&Compare"},
      {Widget::ScRun, K::Caption, "Выполнить сценарий", "Run &Script"},
      {Widget::MmSpiErase, K::Caption, "Стереть чип", "&Erase device"},
      {Widget::MmCheckFF, K::Caption, "Проверить на чистоту", "&Blank check"},
      {Widget::MmReadId, K::Caption, "Считать ID", "&Read ID"},
      {Widget::MmRdStatReg, K::Caption, "Считать регистр  статуса", "&Read status register"},
      {Widget::MmWrStatReg, K::Caption, "Записать регистр статуса", "&Write status register"},
      {Widget::MmUnprotect, K::Caption, "Снять защиту", "&Unprotect"},
      {Widget::MmChipSelect, K::Caption, "&Выбор чипа", "&Select device"},
      {Widget::MmChipSelect2, K::Caption, "Выбрать из списка", "Select from the list"},
      {Widget::MmAutoSel, K::Caption, "Автовыбор SPI чипа", "Auto Select SPI chip"},
      {Widget::MmSettings, K::Caption, "&Настройки", "&Settings"},
      {Widget::MmI2CFrec, K::Caption, "&Частота шины I2C", "&I2C bus frequency"},
      {Widget::MmAck, K::Caption, "Проверка ACK", "ACK &test"},
      {Widget::MmLang, K::Caption, "&Язык", "&Language"},
      {Widget::MmRus, K::Caption, "&Русский", "&Русский"},
      {Widget::MmEng, K::Caption, "English", "&English"},
      {Widget::MmScen, K::Caption, "Сценарий", "&Script"},
      {Widget::ScErase, K::Caption, "Стереть чип", "&Erase device"},
      {Widget::ScCheckFF, K::Caption, "Проверить на чистоту", "&Blank check"},
      {Widget::ScWrite, K::Caption, "Программирование чипа", "&Write device"},
      {Widget::ScCompare, K::Caption, "Сравнение", "&Compare"},
      {Widget::SBFind, K::Caption, "Найти", "Search"},
      {Widget::MmAutoSave, K::Caption, "Автосохранение", "Autosave"},
      {Widget::MmDirectory, K::Caption, "Выбор папки", "Folder selection"},
      {Widget::MmOpenDir, K::Caption, "Открыть папку с дампами", "Open dumps folder"},
      {Widget::OpenDir, K::Caption, "Открыть папку с дампами", "Open dumps folder"},
      {Widget::SPI1, K::Caption, "Автовыбор SPI чипа", "SPI chip autoselect"},
      {Widget::UID1, K::Caption, "Считать UID", "Read UID"},
      {Widget::SelAll, K::Caption, "Выделить все", "Select All"},
      {Widget::Cpy, K::Caption, "Копировать", "Copy"},
      {Widget::Clr, K::Caption, "Очистить", "Clear"},
      {Widget::SavToFl, K::Caption, "Сохранить в файл", "Save to file"},
      {Widget::MmExtention, K::Caption, "Формат файла", "File extension"},
      {Widget::HexEditor, K::Hint, "Для загрузки файла перетащите его в окно Hex редактора.",
       "To download a file, drag it to the Hex Editor window."},
  };
  return texts;
}

const std::vector<const char*>& SearchComboItems(int language) {
  // Both lists keep the same order, hex values first and text second, so a selected index means
  // the same in either language.
  static const std::vector<const char*> russian = {"Поиск Hex-значений", "Поиск текста"};
  static const std::vector<const char*> english = {"Search Hex-values", "Search text"};
  // Any number other than 1, including -1, gives the Russian list.
  return language == 1 ? english : russian;
}

void ApplyLanguage(InterfaceLanguage& language, CaptionView& view) {
  if (language.InterfaceLang() != 1) return;
  for (const CaptionText& t : MainWindowEnglishTexts()) {
    if (t.kind == CaptionKind::Hint) {
      view.SetHint(t.component, t.english);
    } else {
      view.SetCaption(t.component, t.english);
    }
  }
  view.SetComboItems(Widget::CBSearch, SearchComboItems(1));
  language.englishCaptions_ = true;
}

}  // namespace fennark
