#pragma once
// One line of the translation file: the English text and what to show instead.

#include <memory>
#include <string>

class CTranslatorSourceObj {
public:
    CTranslatorSourceObj() = default;
    CTranslatorSourceObj(std::string source, std::string translation);
    virtual ~CTranslatorSourceObj() = default;

    // A null entry leaves this one as it is.
    virtual void CopyFrom(const CTranslatorSourceObj* other);
    virtual std::unique_ptr<CTranslatorSourceObj> Clone() const;

    std::string m_strSource;
    std::string m_strTranslation;

protected:
    CTranslatorSourceObj(const CTranslatorSourceObj&) = default;
    CTranslatorSourceObj& operator=(const CTranslatorSourceObj&) = default;
};
