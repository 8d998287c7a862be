/*
 * Fills and duplicates table entries by copying their two texts.
 */
#include "i18n/TranslatorSourceObj.h"

#include <utility>

CTranslatorSourceObj::CTranslatorSourceObj(std::string source, std::string translation)
    : m_strSource(std::move(source)), m_strTranslation(std::move(translation)) {}

void CTranslatorSourceObj::CopyFrom(const CTranslatorSourceObj* other) {
    if (other == nullptr) {
        return;
    }
    m_strSource = other->m_strSource;
    m_strTranslation = other->m_strTranslation;
}

// A derived class that does not override this is cloned as a plain CTranslatorSourceObj, without
// its own fields.
std::unique_ptr<CTranslatorSourceObj> CTranslatorSourceObj::Clone() const {
    return std::make_unique<CTranslatorSourceObj>(m_strSource, m_strTranslation);
}
