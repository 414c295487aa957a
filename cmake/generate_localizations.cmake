# Generates the text tables (AppLocalizations, AppLocalizationsEn, AppLocalizationsZh) from
# client/src/l10n/app_en.json and app_zh.json. Runs offline with `cmake -P` as a build step:
#   cmake -DEN_TABLE=... -DZH_TABLE=... -DOUT_DIR=... -P generate_localizations.cmake
# Both tables must hold the same keys; a key is a lowerCamelCase accessor name.

function(read_table path out_keys out_prefix)
  file(READ "${path}" content)
  string(JSON type ERROR_VARIABLE err TYPE "${content}")
  if(err OR NOT type STREQUAL "OBJECT")
    message(FATAL_ERROR "${path}: not a JSON object (${err})")
  endif()
  string(JSON count LENGTH "${content}")
  set(keys "")
  if(count GREATER 0)
    math(EXPR last "${count} - 1")
    foreach(i RANGE ${last})
      string(JSON key MEMBER "${content}" ${i})
      if(NOT key MATCHES "^[a-z][A-Za-z0-9]*$")
        message(FATAL_ERROR "${path}: key \"${key}\" is not an accessor name")
      endif()
      string(JSON vtype TYPE "${content}" "${key}")
      if(NOT vtype STREQUAL "STRING")
        message(FATAL_ERROR "${path}: \"${key}\" is not a string")
      endif()
      string(JSON value GET "${content}" "${key}")
      set(${out_prefix}_${key} "${value}" PARENT_SCOPE)
      list(APPEND keys "${key}")
    endforeach()
  endif()
  list(SORT keys)
  set(${out_keys} "${keys}" PARENT_SCOPE)
endfunction()

function(cxx_literal value out)
  string(REPLACE "\\" "\\\\" value "${value}")
  string(REPLACE "\"" "\\\"" value "${value}")
  string(REPLACE "\n" "\\n" value "${value}")
  string(REPLACE "\r" "\\r" value "${value}")
  string(REPLACE "\t" "\\t" value "${value}")
  set(${out} "\"${value}\"" PARENT_SCOPE)
endfunction()

read_table("${EN_TABLE}" en_keys en)
read_table("${ZH_TABLE}" zh_keys zh)
if(NOT en_keys STREQUAL zh_keys)
  set(only_en ${en_keys})
  list(REMOVE_ITEM only_en ${zh_keys})
  set(only_zh ${zh_keys})
  list(REMOVE_ITEM only_zh ${en_keys})
  message(FATAL_ERROR "Text tables differ: only in English: [${only_en}]; only in Chinese: [${only_zh}]")
endif()

list(LENGTH en_keys count)
set(accessors "")
set(key_list "")
set(en_list "")
set(zh_list "")
set(index 0)
foreach(key IN LISTS en_keys)
  string(APPEND accessors "  QString ${key}() const { return text(${index}); }\n")
  string(APPEND key_list "    \"${key}\",\n")
  cxx_literal("${en_${key}}" en_lit)
  cxx_literal("${zh_${key}}" zh_lit)
  string(APPEND en_list "    ${en_lit},\n")
  string(APPEND zh_list "    ${zh_lit},\n")
  math(EXPR index "${index} + 1")
endforeach()

set(header "// Generated from client/src/l10n/app_*.json at build time. Do not edit.
#pragma once

#include <QString>

namespace velloran {

// One read-only accessor per text; the two implementations below are the only tables.
class AppLocalizations {
 public:
  static constexpr int kTextCount = ${count};
  virtual ~AppLocalizations() = default;

  // Canonical language of the table: \"en\" or \"zh\".
  virtual QString localeName() const = 0;
  // Text by table index (0 .. kTextCount - 1), in key order.
  virtual QString text(int index) const = 0;
  // Key of a table index; the accessor of the same name returns it.
  static const char *key(int index);

${accessors}};

class AppLocalizationsEn final : public AppLocalizations {
 public:
  QString localeName() const override { return QStringLiteral(\"en\"); }
  QString text(int index) const override;
};

class AppLocalizationsZh final : public AppLocalizations {
 public:
  QString localeName() const override { return QStringLiteral(\"zh\"); }
  QString text(int index) const override;
};

}  // namespace velloran
")

set(source "// Generated from client/src/l10n/app_*.json at build time. Do not edit.
#include \"l10n/generated/app_localizations.h\"

namespace velloran {
namespace {
const char *const kKeys[] = {
${key_list}    nullptr};
const char *const kEn[] = {
${en_list}    nullptr};
const char *const kZh[] = {
${zh_list}    nullptr};

QString lookup(const char *const *table, int index) {
  if (index < 0 || index >= AppLocalizations::kTextCount) return {};
  return QString::fromUtf8(table[index]);
}
}  // namespace

const char *AppLocalizations::key(int index) {
  return index >= 0 && index < kTextCount ? kKeys[index] : nullptr;
}
QString AppLocalizationsEn::text(int index) const { return lookup(kEn, index); }
QString AppLocalizationsZh::text(int index) const { return lookup(kZh, index); }

}  // namespace velloran
")

# Write only on change so dependants do not rebuild needlessly.
file(MAKE_DIRECTORY "${OUT_DIR}")
foreach(pair "app_localizations.h;header" "app_localizations.cpp;source")
  list(GET pair 0 name)
  list(GET pair 1 var)
  set(path "${OUT_DIR}/${name}")
  set(old "")
  if(EXISTS "${path}")
    file(READ "${path}" old)
  endif()
  if(NOT old STREQUAL "${${var}}")
    file(WRITE "${path}" "${${var}}")
  endif()
endforeach()
