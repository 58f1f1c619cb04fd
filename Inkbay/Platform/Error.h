#pragma once

#include <QString>
#include <exception>
#include <string>

namespace Inkbay {

// A failure carried as a value or thrown: the domain names the component, the code is the
// component's own (for example SQLite's result code), the description is readable text.
class Error : public std::exception {
public:
    Error(QString domain, int code, QString description);

    const QString &domain() const { return m_domain; }
    int code() const { return m_code; }
    const QString &description() const { return m_description; }
    const char *what() const noexcept override { return m_what.c_str(); }

private:
    QString m_domain;
    int m_code;
    QString m_description;
    std::string m_what;
};

}  // namespace Inkbay
