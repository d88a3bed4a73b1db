#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QJsonObject>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

struct sqlite3;

// The accounts of the local cloud, kept in one SQLite file (":memory:" keeps them for the
// process only): accounts with salted PBKDF2 password hashes and their business details,
// single-use one-time codes, and sessions. A code stays good for its lifetime when others are
// sent after it; for one address it is spent by that address's CodeTries-th wrong try. A
// verified FORGOT_PASSWORD code answers a proof ("reset_token") that the reset must carry, once;
// a reset ends every session of the account.
//
// Guessing is rationed per e-mail and address, so that what one address does never binds
// another: CodesPerMinute codes and LoginsPerMinute sign-ins a minute for one e-mail from one
// address, AddressCodesPerMinute and AddressLoginsPerMinute from one address in all (a sign-in
// with the right password gives its share back: only failed ones use the ration up); and once
// WrongTriesPerHour wrong codes and passwords for an e-mail came from one address within
// LockSeconds, that address gets no code, check of a code or sign-in for it until LockSeconds
// after the last of them (429, saying how long). A locked or rationed sign-in costs no password
// hash. A new password (sign-up, an account made directly, a reset) has at least
// MinPasswordLength characters, not all of them spaces.
//
// An access token is "<header>.<payload>.<signature>", each part base64url: the payload names
// the account (`sub`) and the expiry in seconds since the epoch (`exp`); the signature is an
// HMAC-SHA256 under a key kept in the file. A refresh answers a new pair and retires the one it
// was given (rotation); a logout or a deletion revokes the session, and with it its access token.
//
// Each operation takes the request's JSON body and answers a status and a JSON body; failures
// carry "detail".
class CloudAccounts final
{
public:
    using Clock = std::function<QDateTime()>;                   // UTC now
    using CodeSink = std::function<void(const QString &line)>; // where one-time codes are shown

    struct Answer
    {
        int status = 200;
        QJsonObject body;
    };

    // Wrong tries a one-time code takes from one address; it is spent for it with the last.
    static constexpr int CodeTries = 5;
    static constexpr int CodesPerMinute = 5;
    static constexpr int AddressCodesPerMinute = 10;
    static constexpr int LoginsPerMinute = 10;
    static constexpr int AddressLoginsPerMinute = 60;
    static constexpr int WrongTriesPerHour = 3 * CodeTries;
    static constexpr qint64 LockSeconds = 3600;
    static constexpr int MinPasswordLength = 8;

    // Opens or creates the file; throws std::runtime_error when it cannot.
    explicit CloudAccounts(const QString &databasePath = QStringLiteral(":memory:"));
    ~CloudAccounts();
    CloudAccounts(const CloudAccounts &) = delete;
    CloudAccounts &operator=(const CloudAccounts &) = delete;

    void setClock(Clock clock) { m_clock = std::move(clock); }
    // By default each code is written to the standard output as
    // "OTP for <email> (<purpose>): <code>".
    void setCodeSink(CodeSink sink) { m_codeSink = std::move(sink); }
    void setAccessTokenLifetime(std::chrono::seconds lifetime) { m_accessLifetime = lifetime; }

    // An account made directly, without a one-time code (a developer's own accounts): the
    // sign-up's body keys. Fails like a sign-up when the e-mail is taken or missing.
    Answer createAccount(const QJsonObject &body);

    // `address`: where the request came from ("" when unknown).
    Answer sendOtp(const QJsonObject &body, const QString &address = {});
    Answer verifyOtp(const QJsonObject &body, const QString &address = {});
    Answer signup(const QJsonObject &body);
    Answer login(const QJsonObject &body, const QString &address = {});
    Answer refresh(const QJsonObject &body);
    Answer logout(const QJsonObject &body);
    Answer resetPassword(const QJsonObject &body);
    // These need a valid access token (the "Authorization" header as sent); else 401.
    Answer userDetails(const QByteArray &authorization, const QJsonObject &body);
    Answer updateUserDetails(const QByteArray &authorization, const QJsonObject &body);
    // Also needs the account's password ("password"): a session alone ends no account (403).
    Answer deleteAccount(const QByteArray &authorization, const QJsonObject &body,
                         const QString &address = {});
    Answer portalHandoff(const QByteArray &authorization);

    // The account id an access token names, when it is well signed, unexpired and its session
    // still stands.
    [[nodiscard]] std::optional<QString> accountOf(const QByteArray &accessToken) const;
    [[nodiscard]] int accountCount() const;

    // The name the details use for a key of the account's update ("restaurant_name" ->
    // "businessName", "gst_rate" -> "gstRate").
    [[nodiscard]] static QString detailsKeyFor(const QString &updateKey);

private:
    struct Account
    {
        QString id;
        QString email;
        QJsonObject details;
    };

    [[nodiscard]] QDateTime now() const;
    [[nodiscard]] std::optional<Account> accountByEmail(const QString &email) const;
    [[nodiscard]] std::optional<Account> accountById(const QString &id) const;
    void saveDetails(const Account &account);
    void setPassword(const QString &accountId, const QString &password);
    [[nodiscard]] bool passwordMatches(const QString &accountId, const QString &password) const;
    // A new session for the account: its access and refresh tokens.
    QJsonObject openSession(const QString &accountId);
    [[nodiscard]] QByteArray signToken(const QByteArray &headerAndPayload) const;
    // Whether a code of that purpose was verified for the e-mail lately (and, with a proof, that
    // the proof is the one its verification answered); spends the mark.
    bool takeVerification(const QString &email, const QString &purpose,
                          const std::optional<QString> &proof = std::nullopt);

    // Seconds until the address may try the e-mail again; 0 when it may now.
    [[nodiscard]] qint64 lockedFor(const QString &email, const QString &address) const;
    void noteWrongTry(const QString &email, const QString &address);
    // Whether one more try fits the rations of the e-mail from the address and of the address;
    // counts it when it does.
    bool takeRation(QHash<QString, QList<qint64>> &perEmail, int emailCap,
                    QHash<QString, QList<qint64>> &perAddress, int addressCap, const QString &email,
                    const QString &address);

    void exec(const char *sql) const;
    void addColumnIfMissing(const char *table, const char *column, const char *definition) const;

    sqlite3 *m_db = nullptr;
    QByteArray m_signingKey;
    Clock m_clock;
    CodeSink m_codeSink;
    std::chrono::seconds m_accessLifetime{3600};
    // When codes were sent and sign-ins tried lately, per e-mail and address ("<address>
    // <e-mail>") and per address (seconds since the epoch).
    QHash<QString, QList<qint64>> m_codesSentTo;
    QHash<QString, QList<qint64>> m_codesSentFrom;
    QHash<QString, QList<qint64>> m_loginsTo;
    QHash<QString, QList<qint64>> m_loginsFrom;
};
