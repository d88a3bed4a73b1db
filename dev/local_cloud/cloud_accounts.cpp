/*
 * Keeps the accounts of a small cloud in one SQLite database and answers requests about them with
 * a status and a JSON body. A code from sendOtp becomes, through verifyOtp, a row in verified,
 * which signup or resetPassword spends through takeVerification; login and refresh end in
 * openSession, whose access token is later checked by accountOf. The database holds codes, refresh
 * tokens and reset proofs as SHA-256 digests and passwords as salted PBKDF2. Wrong tries are rows
 * and outlast a restart, while the per-minute rations live in memory. Expiry, locks and rations
 * all ask now(), so one clock moves them together.
 */
#include "local_cloud/cloud_accounts.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QMessageAuthenticationCode>
#include <QUuid>

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>

using namespace Qt::StringLiterals;

namespace {

// The count is not stored beside the hashes, so changing it makes the passwords already saved stop
// matching.
constexpr int PasswordIterations = 60000;
// Ten minutes. verifyOtp wants expires to be greater than now, so at exactly 600 seconds the code
// no longer stands.
constexpr qint64 CodeLifetimeSeconds = 600;
// Half an hour between the right code and the signup or reset that spends it.
constexpr qint64 VerificationLifetimeSeconds = 1800;
// Thirty days, 2592000 seconds, which still fits the int the product is computed in. A refresh
// opens a new session and so starts the span again.
constexpr qint64 RefreshLifetimeSeconds = 30 * 24 * 3600;

QByteArray randomBytes(int count)
{
    QByteArray bytes(count, '\0');
    // A failure shows only in the return value; going on would hand out keys, salts and codes made
    // of the zero bytes above.
    if (RAND_bytes(reinterpret_cast<unsigned char *>(bytes.data()), count) != 1)
        throw std::runtime_error("no secure random bytes");
    return bytes;
}

// The URL alphabet without '=' padding, as the parts of a JWT need it: 32 bytes become 43
// characters.
QByteArray base64Url(const QByteArray &bytes)
{
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

// Gives 64 lower-case hex characters. Digests are compared as text, so the side that stores and
// the side that looks up must both use this form.
QByteArray sha256Hex(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

// The same password and salt give the same 32 bytes, which is how passwordMatches checks a
// password without storing it. Its comparison counts on that length.
QByteArray pbkdf2(const QString &password, const QByteArray &salt)
{
    const QByteArray secret = password.toUtf8();
    QByteArray out(32, '\0');
    PKCS5_PBKDF2_HMAC(secret.constData(), int(secret.size()),
                      reinterpret_cast<const unsigned char *>(salt.constData()), int(salt.size()),
                      PasswordIterations, EVP_sha256(), int(out.size()),
                      reinterpret_cast<unsigned char *>(out.data()));
    return out;
}

CloudAccounts::Answer fail(int status, const QString &detail)
{
    return {status, QJsonObject{{u"detail"_s, detail}}};
}

CloudAccounts::Answer ok()
{
    return {200, QJsonObject{{u"ok"_s, true}}};
}

QString emailOf(const QJsonObject &body)
{
    return body.value(u"email"_s).toString().trimmed().toLower();
}

// Why a new password is refused; empty when it is taken.
QString passwordRefusal(const QJsonValue &value)
{
    // A missing value or one that is no string reads as empty, so a number sent as the password is
    // refused like none at all.
    const QString password = value.toString();
    if (password.isEmpty())
        return u"Email and password are required"_s;
    // The length is taken before trimming, in UTF-16 units. A password of nothing but spaces is
    // refused however long it is.
    if (password.size() < CloudAccounts::MinPasswordLength || password.trimmed().isEmpty())
        return u"Password must be at least %1 characters"_s.arg(CloudAccounts::MinPasswordLength);
    return {};
}

CloudAccounts::Answer lockedOut(qint64 seconds)
{
    // Minutes are rounded up: 61 seconds give (61 + 59) / 60 = 2, and a single second gives 1, so
    // the text does not say 0 while the lock holds.
    return {429, QJsonObject{{u"detail"_s, u"Too many wrong tries for this email. Try again in "
                                           "%1 minutes."_s.arg((seconds + 59) / 60)}}};
}

// One prepared statement, finalised when it goes.
class Statement
{
public:
    Statement(sqlite3 *db, const char *sql)
    {
        // On an error SQLite leaves m_stmt null, so nothing leaks although the destructor does not
        // run after this throw.
        if (sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(db));
    }
    ~Statement() { sqlite3_finalize(m_stmt); }
    // A copy would finalise the same statement twice.
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    // Parameters count from 1, while the columns read by text(), blob() and integer() count from
    // 0. The reference returned lets the calls chain into step().
    Statement &bind(int index, const QString &text)
    {
        const QByteArray utf8 = text.toUtf8();
        // SQLITE_TRANSIENT makes SQLite take its own copy at once; utf8 is gone when this call
        // returns, before step() reads the value.
        sqlite3_bind_text(m_stmt, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
        return *this;
    }
    // Binds a BLOB, and SQLite never finds a BLOB equal to a TEXT of the same bytes. Hex digests
    // live in TEXT columns, so callers turn them into a QString first.
    Statement &bind(int index, const QByteArray &blob)
    {
        sqlite3_bind_blob(m_stmt, index, blob.constData(), int(blob.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Statement &bind(int index, qint64 value)
    {
        sqlite3_bind_int64(m_stmt, index, value);
        return *this;
    }
    // True when a row is there to be read, false when the statement is done, as it is at once for
    // a plain INSERT, UPDATE or DELETE. A broken constraint or a busy database throws.
    bool step()
    {
        const int rc = sqlite3_step(m_stmt);
        if (rc != SQLITE_ROW && rc != SQLITE_DONE)
            throw std::runtime_error(sqlite3_errmsg(sqlite3_db_handle(m_stmt)));
        return rc == SQLITE_ROW;
    }
    [[nodiscard]] QString text(int column) const
    {
        // The text is copied, because SQLite's pointer holds only until the next step() or the end
        // of the statement.
        return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, column)),
                                 sqlite3_column_bytes(m_stmt, column));
    }
    [[nodiscard]] QByteArray blob(int column) const
    {
        // An empty blob comes as a null pointer with length 0 and turns into an empty array, which
        // passwordMatches tests for.
        return QByteArray(static_cast<const char *>(sqlite3_column_blob(m_stmt, column)),
                          sqlite3_column_bytes(m_stmt, column));
    }
    [[nodiscard]] qint64 integer(int column) const { return sqlite3_column_int64(m_stmt, column); }

private:
    sqlite3_stmt *m_stmt = nullptr;
};

} // namespace

CloudAccounts::CloudAccounts(const QString &databasePath)
{
    if (sqlite3_open_v2(databasePath.toUtf8().constData(), &m_db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
        // A failed open may still leave a handle, and the message lives in it, so it is copied
        // before the close. The destructor does not run after a throwing constructor, hence the
        // close here.
        const std::string message = m_db ? sqlite3_errmsg(m_db) : "out of memory";
        sqlite3_close(m_db);
        throw std::runtime_error("cannot open " + databasePath.toStdString() + ": " + message);
    }
    exec("PRAGMA journal_mode=WAL");
    // With WAL, FULL syncs the log at every commit, so that a committed change outlasts a power
    // cut and not just a crash of the process.
    exec("PRAGMA synchronous=FULL");
    // UNIQUE stands behind the look-up in createAccount: a second row for an e-mail makes step()
    // throw. details is a JSON object kept as text.
    exec("CREATE TABLE IF NOT EXISTS accounts (id TEXT PRIMARY KEY, email TEXT UNIQUE NOT NULL, "
         "salt BLOB NOT NULL, password_hash BLOB NOT NULL, details TEXT NOT NULL)");
    // Several codes of one e-mail may stand at once: a new one voids none sent before it.
    exec("DROP TABLE IF EXISTS codes");
    // There is no key column: code_tries points at the implicit rowid of these rows.
    exec("CREATE TABLE IF NOT EXISTS sent_codes (email TEXT NOT NULL, purpose TEXT NOT NULL, "
         "code_hash TEXT NOT NULL, expires INTEGER NOT NULL)");
    exec("CREATE INDEX IF NOT EXISTS sent_codes_by_email ON sent_codes (email, purpose)");
    // Here code is a rowid of sent_codes. Tries are kept per address, so one address cannot use up
    // a code for another.
    exec("CREATE TABLE IF NOT EXISTS code_tries (code INTEGER NOT NULL, address TEXT NOT NULL, "
         "tries INTEGER NOT NULL, PRIMARY KEY (code, address))");
    // One mark at most for an e-mail and purpose; verifying again replaces it with a new expiry
    // and proof.
    exec("CREATE TABLE IF NOT EXISTS verified (email TEXT NOT NULL, purpose TEXT NOT NULL, "
         "expires INTEGER NOT NULL, PRIMARY KEY (email, purpose))");
    // One row ties a refresh token's digest to the id of the access token issued with it, so
    // deleting the row ends both.
    exec("CREATE TABLE IF NOT EXISTS sessions (refresh_hash TEXT PRIMARY KEY, account TEXT NOT "
         "NULL, access_id TEXT NOT NULL, expires INTEGER NOT NULL)");
    // Files made before verifications gave a proof.
    addColumnIfMissing("verified", "proof_hash", "TEXT NOT NULL DEFAULT ''");
    // Wrong codes and passwords, by e-mail and the address they came from: enough of them lately
    // lock that address out of the e-mail.
    exec("DROP TABLE IF EXISTS spent_codes");
    exec("CREATE TABLE IF NOT EXISTS wrong_tries (email TEXT NOT NULL, address TEXT NOT NULL, "
         "at INTEGER NOT NULL)");
    // The columns follow the query in lockedFor: equal e-mail and address, then a range and an
    // order on at.
    exec("CREATE INDEX IF NOT EXISTS wrong_tries_by_email ON wrong_tries (email, address, at)");
    exec("CREATE TABLE IF NOT EXISTS server (key TEXT PRIMARY KEY, value BLOB NOT NULL)");
    // The key is made once and then read back, so access tokens stay good over a restart. With a
    // new key accountOf would refuse those issued before.
    Statement read(m_db, "SELECT value FROM server WHERE key = 'signing_key'");
    if (read.step()) {
        m_signingKey = read.blob(0);
    } else {
        m_signingKey = randomBytes(32);
        Statement write(m_db, "INSERT INTO server (key, value) VALUES ('signing_key', ?)");
        write.bind(1, m_signingKey).step();
    }
}

CloudAccounts::~CloudAccounts()
{
    // sqlite3_close refuses a connection that still has open statements. The Statement objects are
    // locals of the methods and are finalised before this runs.
    sqlite3_close(m_db);
}

// Names cannot be bound as parameters, so they are pasted into the SQL and must be the program's
// own literals. SQLite adds a NOT NULL column only if definition gives a default that is not null.
void CloudAccounts::addColumnIfMissing(const char *table, const char *column,
                                       const char *definition) const
{
    Statement columns(m_db, (std::string("PRAGMA table_info(") + table + ")").c_str());
    while (columns.step()) {
        // Column 1 of table_info is the name of the table's column.
        if (columns.text(1) == QLatin1String(column))
            return;
    }
    exec(
        (std::string("ALTER TABLE ") + table + " ADD COLUMN " + column + ' ' + definition).c_str());
}

void CloudAccounts::exec(const char *sql) const
{
    char *error = nullptr;
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        // The text belongs to SQLite and is freed on the next line, so it is copied before the
        // throw.
        const std::string message = error ? error : "unknown error";
        sqlite3_free(error);
        throw std::runtime_error(message);
    }
}

QDateTime CloudAccounts::now() const
{
    // A clock set in m_clock replaces the system time, so expiry and locks can be stepped through
    // without waiting.
    return m_clock ? m_clock() : QDateTime::currentDateTimeUtc();
}

// Three keys have names of their own; the others go from snake case to camel case, as
// opening_hours becomes openingHours.
QString CloudAccounts::detailsKeyFor(const QString &updateKey)
{
    if (updateKey == u"restaurant_name")
        return u"businessName"_s;
    if (updateKey == u"tagline")
        return u"restaurantTagline"_s;
    if (updateKey == u"phone_number")
        return u"phone"_s;
    QString camel;
    bool upper = false;
    for (const QChar c : updateKey) {
        // The underscore is dropped and the next character raised. Two in a row raise it once and
        // one at the end just vanishes, so a_b and a__b both give aB and would share one entry.
        if (c == u'_') {
            upper = true;
            continue;
        }
        camel += upper ? c.toUpper() : c;
        upper = false;
    }
    return camel;
}

// The match is exact, so email must already be in the form emailOf gives.
std::optional<CloudAccounts::Account> CloudAccounts::accountByEmail(const QString &email) const
{
    Statement find(m_db, "SELECT id, email, details FROM accounts WHERE email = ?");
    if (!find.bind(1, email).step())
        return std::nullopt;
    // Details that do not parse as a JSON object come back as an empty one, not as an error.
    return Account{find.text(0), find.text(1),
                   QJsonDocument::fromJson(find.text(2).toUtf8()).object()};
}

std::optional<CloudAccounts::Account> CloudAccounts::accountById(const QString &id) const
{
    Statement find(m_db, "SELECT id, email, details FROM accounts WHERE id = ?");
    if (!find.bind(1, id).step())
        return std::nullopt;
    return Account{find.text(0), find.text(1),
                   QJsonDocument::fromJson(find.text(2).toUtf8()).object()};
}

// Replaces the whole stored object: account must carry the details read before plus the changes,
// or the rest is lost. An id without a row changes nothing and raises no error.
void CloudAccounts::saveDetails(const Account &account)
{
    Statement write(m_db, "UPDATE accounts SET details = ? WHERE id = ?");
    write.bind(1, QString::fromUtf8(QJsonDocument(account.details).toJson(QJsonDocument::Compact)))
        .bind(2, account.id)
        .step();
}

void CloudAccounts::setPassword(const QString &accountId, const QString &password)
{
    // A new salt each time gives the same password a different hash at each setting. Salt and hash
    // go into one UPDATE, so they cannot fall out of step.
    const QByteArray salt = randomBytes(16);
    Statement write(m_db, "UPDATE accounts SET salt = ?, password_hash = ? WHERE id = ?");
    write.bind(1, salt).bind(2, pbkdf2(password, salt)).bind(3, accountId).step();
}

bool CloudAccounts::passwordMatches(const QString &accountId, const QString &password) const
{
    Statement read(m_db, "SELECT salt, password_hash FROM accounts WHERE id = ?");
    if (!read.bind(1, accountId).step())
        return false;
    const QByteArray stored = read.blob(1);
    const QByteArray given = pbkdf2(password, read.blob(0));
    // An empty hash, as createAccount first inserts it, matches no password; testing it first also
    // keeps the comparison from reading 32 bytes that are not there. CRYPTO_memcmp takes equally
    // long wherever the bytes differ.
    return !stored.isEmpty() && CRYPTO_memcmp(stored.constData(), given.constData(), 32) == 0;
}

// Serves both issuing and checking, so both must pass the same bytes: the encoded header, a dot
// and the encoded payload.
QByteArray CloudAccounts::signToken(const QByteArray &headerAndPayload) const
{
    return base64Url(
        QMessageAuthenticationCode::hash(headerAndPayload, m_signingKey, QCryptographicHash::Sha256));
}

QJsonObject CloudAccounts::openSession(const QString &accountId)
{
    const qint64 nowSeconds = now().toSecsSinceEpoch();
    // Goes into the token as jti and into the session row as access_id; accountOf finds the
    // session by it.
    const QString accessId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QByteArray header = base64Url(R"({"alg":"HS256","typ":"JWT"})");
    const QJsonObject claims{{u"sub"_s, accountId},
                             {u"exp"_s, nowSeconds + m_accessLifetime.count()},
                             {u"jti"_s, accessId}};
    const QByteArray payload = base64Url(QJsonDocument(claims).toJson(QJsonDocument::Compact));
    const QByteArray unsigned_ = header + '.' + payload;
    const QString access = QString::fromLatin1(unsigned_ + '.' + signToken(unsigned_));
    // The row below keeps only the digest, so this return is the one time the token can be handed
    // out.
    const QString refresh = QString::fromLatin1(base64Url(randomBytes(32)));
    Statement write(m_db, "INSERT INTO sessions (refresh_hash, account, access_id, expires) "
                          "VALUES (?, ?, ?, ?)");
    write.bind(1, QString::fromLatin1(sha256Hex(refresh.toLatin1())))
        .bind(2, accountId)
        .bind(3, accessId)
        .bind(4, nowSeconds + RefreshLifetimeSeconds)
        .step();
    // refresh passes this object on as it is, while login renames access_token to token.
    return QJsonObject{{u"access_token"_s, access}, {u"refresh_token"_s, refresh}};
}

std::optional<QString> CloudAccounts::accountOf(const QByteArray &accessToken) const
{
    QByteArray token = accessToken.trimmed();
    // The header value is taken with or without its prefix, which is matched in this exact case; 7
    // is the length of "Bearer ".
    if (token.startsWith("Bearer "))
        token = token.mid(7).trimmed();
    const QList<QByteArray> parts = token.split('.');
    if (parts.size() != 3)
        return std::nullopt;
    // The signature is computed over the parts as they came, before any claim is read. The
    // header's alg is not looked at, so a token cannot choose how it is checked.
    const QByteArray expected = signToken(parts[0] + '.' + parts[1]);
    // The sizes are compared first because CRYPTO_memcmp reads expected.size() bytes from both
    // sides.
    if (expected.size() != parts[2].size() ||
        CRYPTO_memcmp(expected.constData(), parts[2].constData(), size_t(expected.size())) != 0)
        return std::nullopt;
    const QJsonObject claims =
        QJsonDocument::fromJson(QByteArray::fromBase64(parts[1], QByteArray::Base64UrlEncoding))
            .object();
    // A missing exp reads as 0 and counts as expired. A token issued at 1000 with a lifetime of
    // 900 is refused from 1900 on.
    if (claims.value(u"exp"_s).toInteger() <= now().toSecsSinceEpoch())
        return std::nullopt;
    // The signature alone is not enough: the session row must still stand, which lets a logout or
    // a password reset end a token before its exp.
    Statement find(m_db, "SELECT account FROM sessions WHERE access_id = ?");
    if (!find.bind(1, claims.value(u"jti"_s).toString()).step())
        return std::nullopt; // signed out, deleted or refreshed since
    const QString account = find.text(0);
    if (account != claims.value(u"sub"_s).toString())
        return std::nullopt;
    return account;
}

int CloudAccounts::accountCount() const
{
    Statement count(m_db, "SELECT COUNT(*) FROM accounts");
    // COUNT gives one row even for an empty table, so the result of step() needs no check.
    count.step();
    return int(count.integer(0));
}

// Without a value in proof none is asked for, as in signup. An empty string is a proof that fails,
// so a reset that sends none is refused.
bool CloudAccounts::takeVerification(const QString &email, const QString &purpose,
                                     const std::optional<QString> &proof)
{
    Statement find(m_db,
                   "SELECT expires, proof_hash FROM verified WHERE email = ? AND purpose = ?");
    if (!find.bind(1, email).bind(2, purpose).step())
        return false;
    // Read before the DELETE below takes the row away. A stale mark is deleted as well, but the
    // answer is then false.
    const bool fresh = find.integer(0) > now().toSecsSinceEpoch();
    // A wrong proof leaves the mark to the one who holds the right one.
    if (proof &&
        (proof->isEmpty() || find.text(1) != QString::fromLatin1(sha256Hex(proof->toUtf8()))))
        return false;
    Statement spend(m_db, "DELETE FROM verified WHERE email = ? AND purpose = ?");
    spend.bind(1, email).bind(2, purpose).step();
    return fresh;
}

qint64 CloudAccounts::lockedFor(const QString &email, const QString &address) const
{
    // Locked when the last few wrong tries came within LockSeconds, until LockSeconds after the
    // last.
    const qint64 nowSeconds = now().toSecsSinceEpoch();
    // The window is twice LockSeconds: the last try may be nearly LockSeconds old, and the first
    // of its run nearly as much older again.
    Statement wrong(m_db, "SELECT at FROM wrong_tries WHERE email = ? AND address = ? AND at > ? "
                          "ORDER BY at DESC LIMIT ?");
    wrong.bind(1, email).bind(2, address).bind(3, nowSeconds - 2 * LockSeconds);
    wrong.bind(4, qint64(WrongTriesPerHour));
    QList<qint64> times;
    while (wrong.step())
        times.append(wrong.integer(0));
    // times runs from newest to oldest, and its size is tested before first() and last() need an
    // entry. If LockSeconds were 3600 and the run went from 1000 to 4000, its span of 3000 locks
    // until 7600; at 5000 the answer is 2600.
    if (times.size() < WrongTriesPerHour || times.first() - times.last() >= LockSeconds ||
        times.first() + LockSeconds <= nowSeconds)
        return 0;
    return times.first() + LockSeconds - nowSeconds;
}

void CloudAccounts::noteWrongTry(const QString &email, const QString &address)
{
    const qint64 nowSeconds = now().toSecsSinceEpoch();
    Statement note(m_db, "INSERT INTO wrong_tries (email, address, at) VALUES (?, ?, ?)");
    note.bind(1, email).bind(2, address).bind(3, nowSeconds).step();
    // Clears old rows of all e-mails. The limit is the exact counterpart of the window in
    // lockedFor; a nearer one would delete tries that still count there.
    Statement forget(m_db, "DELETE FROM wrong_tries WHERE at <= ?");
    forget.bind(1, nowSeconds - 2 * LockSeconds).step();
}

// Looks at both counts before adding to either, so a refused call uses up no share. An empty
// address is held to the first cap only.
bool CloudAccounts::takeRation(QHash<QString, QList<qint64>> &perEmail, int emailCap,
                               QHash<QString, QList<qint64>> &perAddress, int addressCap,
                               const QString &email, const QString &address)
{
    const qint64 nowSeconds = now().toSecsSinceEpoch();
    const auto recent = [nowSeconds](QHash<QString, QList<qint64>> &sent, const QString &key) {
        const auto found = sent.find(key);
        if (found == sent.end())
            return qsizetype(0);
        // At 100 a stamp of 40 goes and one of 41 stays. The count is taken before an emptied
        // entry is erased, since found is not valid after that.
        found->removeIf([nowSeconds](qint64 at) { return at <= nowSeconds - 60; });
        const qsizetype count = found->size();
        if (count == 0)
            sent.erase(found);
        return count;
    };
    // The address is part of the key, so one address cannot use up the ration of another for the
    // same e-mail. login builds the same key to give a share back, and the two must stay alike.
    const QString key = address + u' ' + email;
    if (recent(perEmail, key) >= emailCap ||
        (!address.isEmpty() && recent(perAddress, address) >= addressCap))
        return false;
    // Entries with nothing recent go once there are many (a stranger naming e-mail after e-mail).
    for (QHash<QString, QList<qint64>> *sent : {&perEmail, &perAddress}) {
        if (sent->size() > 4096)
            sent->removeIf([nowSeconds](QHash<QString, QList<qint64>>::iterator it) {
                // Stamps are appended in the order of time, so the last one tells whether the
                // entry has anything recent.
                return it.value().isEmpty() || it.value().last() <= nowSeconds - 60;
            });
    }
    perEmail[key].append(nowSeconds);
    if (!address.isEmpty())
        perAddress[address].append(nowSeconds);
    return true;
}

CloudAccounts::Answer CloudAccounts::sendOtp(const QJsonObject &body, const QString &address)
{
    const QString email = emailOf(body);
    const QString purpose = body.value(u"purpose"_s).toString();
    if (!email.contains(u'@'))
        return fail(422, u"Please enter a valid email address"_s);
    if (const qint64 locked = lockedFor(email, address); locked > 0)
        return lockedOut(locked);
    if (purpose != u"SIGNUP" && purpose != u"FORGOT_PASSWORD")
        return fail(422, u"Unknown purpose"_s);
    // A code a few times a minute is plenty for a person; a guesser gets no fresh tries.
    if (!takeRation(m_codesSentTo, CodesPerMinute, m_codesSentFrom, AddressCodesPerMinute, email,
                    address))
        return fail(429, u"Too many codes requested. Please wait a minute and try again."_s);
    // Both account checks come after the ration, so asking for e-mail after e-mail whether it has
    // an account uses up shares too.
    if (purpose == u"SIGNUP" && accountByEmail(email))
        return fail(409, u"An account with this email already exists"_s);
    if (purpose == u"FORGOT_PASSWORD" && !accountByEmail(email))
        return fail(404, u"No account found for this email"_s);
    const QByteArray random = randomBytes(4);
    // Four bytes make one number, highest byte first. Each passes through quint8 because char may
    // be signed, and a negative one would fill the upper bits with ones.
    const quint32 value = quint32(quint8(random[0])) << 24 | quint32(quint8(random[1])) << 16 |
                          quint32(quint8(random[2])) << 8 | quint32(quint8(random[3]));
    // Zeros pad the code to six digits: 4294000042 leaves 42, which becomes 000042. verifyOtp
    // compares digests of the text, so the zeros count.
    const QString code = u"%1"_s.arg(value % 1000000, 6, 10, QLatin1Char('0'));
    const qint64 nowSeconds = now().toSecsSinceEpoch();
    Statement expired(m_db, "DELETE FROM sent_codes WHERE expires <= ?");
    expired.bind(1, nowSeconds).step();
    // Must run before the INSERT: SQLite may give a new row the rowid of a deleted one, and tries
    // left over from the old code would then count against the new.
    exec("DELETE FROM code_tries WHERE code NOT IN (SELECT rowid FROM sent_codes)");
    Statement write(m_db, "INSERT INTO sent_codes (email, purpose, code_hash, expires) "
                          "VALUES (?, ?, ?, ?)");
    write.bind(1, email)
        .bind(2, purpose)
        .bind(3, QString::fromLatin1(sha256Hex(code.toUtf8())))
        .bind(4, nowSeconds + CodeLifetimeSeconds)
        .step();
    // The plain code leaves by this line alone; the table has only its digest.
    const QString line = u"OTP for %1 (%2): %3"_s.arg(email, purpose, code);
    if (m_codeSink) {
        m_codeSink(line);
    } else {
        std::fputs((line + u'\n').toUtf8().constData(), stdout);
        // Output to a pipe or a file is buffered, so without the flush the code could stay unseen
        // while its ten minutes run.
        std::fflush(stdout);
    }
    return ok();
}

CloudAccounts::Answer CloudAccounts::verifyOtp(const QJsonObject &body, const QString &address)
{
    const QString email = emailOf(body);
    const QString purpose = body.value(u"purpose"_s).toString();
    const QString code = body.value(u"otp"_s).toString().trimmed();
    if (const qint64 locked = lockedFor(email, address); locked > 0)
        return lockedOut(locked);
    // The codes standing for this address: unexpired, and not spent by its wrong tries.
    Statement find(m_db, "SELECT c.rowid, c.code_hash FROM sent_codes c LEFT JOIN code_tries t "
                         "ON t.code = c.rowid AND t.address = ? WHERE c.email = ? AND "
                         "c.purpose = ? AND c.expires > ? AND COALESCE(t.tries, 0) < ?");
    // The values follow the question marks in the SQL, and the one for address stands first, in
    // the join. The LEFT JOIN keeps codes without any try, which COALESCE counts as 0.
    find.bind(1, address).bind(2, email).bind(3, purpose).bind(4, now().toSecsSinceEpoch());
    find.bind(5, qint64(CodeTries));
    const QString given = QString::fromLatin1(sha256Hex(code.toUtf8()));
    QList<qint64> standing;
    bool matched = false;
    // The loop does not stop at a match, and a miss needs the whole list, because it counts
    // against each standing code.
    while (find.step()) {
        standing.append(find.integer(0));
        matched = matched || find.text(1) == given;
    }
    if (!matched) {
        // With no code standing the answer is the same but nothing is counted, so typing in an
        // expired code does not lead to a lock.
        if (!standing.isEmpty()) {
            // A few wrong tries spend the codes for this address: guessing all million codes is
            // not an option, and the try counts towards the lock.
            for (const qint64 rowid : standing) {
                // The first miss inserts 1 and later ones add to it. Once tries reaches CodeTries,
                // the query above leaves the code out for this address and still finds it for
                // others.
                Statement count(m_db, "INSERT INTO code_tries (code, address, tries) VALUES "
                                      "(?, ?, 1) ON CONFLICT (code, address) DO UPDATE SET "
                                      "tries = tries + 1");
                count.bind(1, rowid).bind(2, address).step();
            }
            noteWrongTry(email, address);
        }
        return fail(400, u"Invalid or expired OTP"_s);
    }
    // A code works once: the e-mail's codes of that purpose have done their work.
    Statement spend(m_db, "DELETE FROM sent_codes WHERE email = ? AND purpose = ?");
    spend.bind(1, email).bind(2, purpose).step();
    // The proof of a verified reset code: only its holder can set the new password.
    const QString proof =
        purpose == u"FORGOT_PASSWORD" ? QString::fromLatin1(base64Url(randomBytes(32))) : QString();
    // Replaces an earlier mark, whose proof is then worthless. A SIGNUP mark has an empty
    // proof_hash, and takeVerification is not given a proof for it.
    Statement mark(m_db, "INSERT OR REPLACE INTO verified (email, purpose, expires, proof_hash) "
                         "VALUES (?, ?, ?, ?)");
    mark.bind(1, email)
        .bind(2, purpose)
        .bind(3, now().toSecsSinceEpoch() + VerificationLifetimeSeconds)
        .bind(4, proof.isEmpty() ? QString() : QString::fromLatin1(sha256Hex(proof.toLatin1())))
        .step();
    Answer answer = ok();
    if (!proof.isEmpty())
        answer.body.insert(u"reset_token"_s, proof);
    return answer;
}

CloudAccounts::Answer CloudAccounts::signup(const QJsonObject &body)
{
    const QString email = emailOf(body);
    // Checked before the verification is spent: the owner may try again with a longer password.
    if (const QString refusal = passwordRefusal(body.value(u"password"_s));
        email.contains(u'@') && !refusal.isEmpty())
        return fail(422, refusal);
    // A bad e-mail or one already taken passes through without spending a mark, and createAccount
    // answers it with 422 or 409.
    if (email.contains(u'@') && !accountByEmail(email) && !takeVerification(email, u"SIGNUP"_s))
        return fail(403, u"Verify your email with the one-time code first"_s);
    return createAccount(body);
}

// Asks for no verification itself; signup does that before it calls. It repeats the password
// check, so it also holds for a direct call.
CloudAccounts::Answer CloudAccounts::createAccount(const QJsonObject &body)
{
    const QString email = emailOf(body);
    const QString password = body.value(u"password"_s).toString();
    if (!email.contains(u'@') || password.isEmpty())
        return fail(422, u"Email and password are required"_s);
    if (const QString refusal = passwordRefusal(body.value(u"password"_s)); !refusal.isEmpty())
        return fail(422, refusal);
    if (accountByEmail(email))
        return fail(409, u"An account with this email already exists"_s);
    QJsonObject details{{u"email"_s, email}};
    for (auto it = body.constBegin(); it != body.constEnd(); ++it) {
        // The password must stay out of details, which are stored as plain JSON and returned by
        // userDetails. The e-mail is already in, in its cleaned form.
        if (it.key() == u"password" || it.key() == u"email" || it.key() == u"shop_name")
            continue;
        details.insert(detailsKeyFor(it.key()), it.value());
    }
    Account account{QUuid::createUuid().toString(QUuid::WithoutBraces), email, details};
    // The row starts with an empty salt and hash. setPassword and saveDetails are UPDATEs and
    // would change nothing if it were not there first.
    Statement insert(m_db, "INSERT INTO accounts (id, email, salt, password_hash, details) "
                           "VALUES (?, ?, x'', x'', '{}')");
    insert.bind(1, account.id).bind(2, email).step();
    setPassword(account.id, password);
    saveDetails(account);
    return {200, QJsonObject{{u"ok"_s, true}, {u"email"_s, email}}};
}

CloudAccounts::Answer CloudAccounts::login(const QJsonObject &body, const QString &address)
{
    const QString email = emailOf(body);
    // Refused before any hash is made: a guesser costs the other accounts nothing.
    if (const qint64 locked = lockedFor(email, address); locked > 0)
        return lockedOut(locked);
    if (!takeRation(m_loginsTo, LoginsPerMinute, m_loginsFrom, AddressLoginsPerMinute, email,
                    address))
        return fail(429, u"Too many sign-in attempts. Please wait a minute and try again."_s);
    const std::optional<Account> account = accountByEmail(email);
    // An unknown e-mail and a wrong password get the same answer, and both count towards the lock.
    if (!account || !passwordMatches(account->id, body.value(u"password"_s).toString())) {
        noteWrongTry(email, address);
        return fail(401, u"Invalid email or password"_s);
    }
    // A right password takes no share of the ration: tills that start again and again sign in.
    m_loginsTo[address + u' ' + email].removeLast();
    // takeRation adds no stamp for an empty address, so there is none to take back, and removeLast
    // needs a list that is not empty.
    if (!address.isEmpty())
        m_loginsFrom[address].removeLast();
    const QJsonObject tokens = openSession(account->id);
    return {200, QJsonObject{{u"token"_s, tokens.value(u"access_token"_s)},
                             {u"refresh_token"_s, tokens.value(u"refresh_token"_s)},
                             {u"email"_s, account->email}}};
}

CloudAccounts::Answer CloudAccounts::refresh(const QJsonObject &body)
{
    const QString presented = body.value(u"refresh_token"_s).toString();
    const QString hash = QString::fromLatin1(sha256Hex(presented.toLatin1()));
    Statement find(m_db, "SELECT account, expires FROM sessions WHERE refresh_hash = ?");
    // The order matters: the expiry can be read only once step() has found a row. An expired
    // session is refused here but its row stays.
    if (presented.isEmpty() || !find.bind(1, hash).step() ||
        find.integer(1) <= now().toSecsSinceEpoch())
        return fail(401, u"Invalid refresh token"_s);
    const QString account = find.text(0);
    // Rotation: the token given is spent, and the access token of its session with it.
    Statement retire(m_db, "DELETE FROM sessions WHERE refresh_hash = ?");
    // The old row goes before the new session opens, so the same refresh token given a second time
    // finds nothing and gets 401.
    retire.bind(1, hash).step();
    return {200, openSession(account)};
}

CloudAccounts::Answer CloudAccounts::logout(const QJsonObject &body)
{
    const QString presented = body.value(u"refresh_token"_s).toString();
    Statement revoke(m_db, "DELETE FROM sessions WHERE refresh_hash = ?");
    // An unknown or empty token deletes nothing and still gets ok, so signing out twice is no
    // error.
    revoke.bind(1, QString::fromLatin1(sha256Hex(presented.toLatin1()))).step();
    return ok();
}

CloudAccounts::Answer CloudAccounts::resetPassword(const QJsonObject &body)
{
    const QString email = emailOf(body);
    const std::optional<Account> account = accountByEmail(email);
    if (!account)
        return fail(404, u"No account found for this email"_s);
    // Checked before the proof is spent: the owner may try again with a longer password.
    const QString password = body.value(u"password"_s).toString();
    if (const QString refusal = passwordRefusal(body.value(u"password"_s)); !refusal.isEmpty())
        return fail(422, refusal);
    // A missing reset_token reads as an empty string, which takeVerification refuses. Leaving the
    // argument out would skip the proof altogether.
    if (!takeVerification(email, u"FORGOT_PASSWORD"_s, body.value(u"reset_token"_s).toString()))
        return fail(403, u"Verify the one-time code first"_s);
    setPassword(account->id, password);
    // Whoever held a session of the account before the reset holds none now.
    Statement sessions(m_db, "DELETE FROM sessions WHERE account = ?");
    sessions.bind(1, account->id).step();
    return ok();
}

CloudAccounts::Answer CloudAccounts::userDetails(const QByteArray &authorization,
                                                 const QJsonObject &)
{
    const std::optional<QString> id = accountOf(authorization);
    const std::optional<Account> account = id ? accountById(*id) : std::nullopt;
    if (!account)
        return fail(401, u"Invalid token"_s);
    QJsonObject details = account->details;
    // The e-mail in the account's own column overrides whatever details hold under that key.
    details.insert(u"email"_s, account->email);
    return {200, details};
}

CloudAccounts::Answer CloudAccounts::updateUserDetails(const QByteArray &authorization,
                                                       const QJsonObject &body)
{
    const std::optional<QString> id = accountOf(authorization);
    std::optional<Account> account = id ? accountById(*id) : std::nullopt;
    if (!account)
        return fail(401, u"Invalid token"_s);
    for (auto it = body.constBegin(); it != body.constEnd(); ++it) {
        // The e-mail is what the account is found by and has its own column, so it is not changed
        // here. Keys not named in body keep their values, and a JSON null is stored as null, not
        // removed.
        if (it.key() != u"email")
            account->details.insert(detailsKeyFor(it.key()), it.value());
    }
    saveDetails(*account);
    return ok();
}

CloudAccounts::Answer CloudAccounts::deleteAccount(const QByteArray &authorization,
                                                   const QJsonObject &body, const QString &address)
{
    const std::optional<QString> id = accountOf(authorization);
    const std::optional<Account> owner = id ? accountById(*id) : std::nullopt;
    if (!owner)
        return fail(401, u"Invalid token"_s);
    // Whoever holds a till's session does not end the account for good: its password does, and
    // a wrong one counts as any wrong password.
    if (const qint64 locked = lockedFor(owner->email, address); locked > 0)
        return lockedOut(locked);
    // The lock above is the one login uses, keyed by the account's e-mail, so wrong passwords
    // given here and there add up.
    if (!passwordMatches(owner->id, body.value(u"password"_s).toString())) {
        noteWrongTry(owner->email, address);
        return fail(403, u"Incorrect password"_s);
    }
    // Sessions go first: should the second DELETE throw, the account is left whole with nobody
    // signed in, and its owner can sign in and try again.
    Statement sessions(m_db, "DELETE FROM sessions WHERE account = ?");
    sessions.bind(1, *id).step();
    Statement account(m_db, "DELETE FROM accounts WHERE id = ?");
    account.bind(1, *id).step();
    return ok();
}

CloudAccounts::Answer CloudAccounts::portalHandoff(const QByteArray &authorization)
{
    if (!accountOf(authorization))
        return fail(401, u"Invalid token"_s);
    // 18 bytes divide evenly into base64 groups and give 24 characters.
    return {200, QJsonObject{{u"code"_s, QString::fromLatin1(base64Url(randomBytes(18)))}}};
}
