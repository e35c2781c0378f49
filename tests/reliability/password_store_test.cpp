// The password store meets damaged and hostile stored values: every one refuses the login at
// once, with the ordinary warning and nothing else, and the start-up neither crashes on it nor
// turns it into something that signs in.
#include <sqlite3.h>

#include <QPushButton>
#include <QTest>

#include "database/password.h"
#include "file_checks.h"
#include "main_qt.h"
#include "test_support.h"

using namespace velmora_test;
namespace password = database::password;

namespace {

std::vector<std::string> split(const std::string& text) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    while (true) {
        const auto sep = text.find('$', start);
        fields.push_back(text.substr(start, sep - start));
        if (sep == std::string::npos) {
            return fields;
        }
        start = sep + 1;
    }
}

std::string join(const std::vector<std::string>& fields) {
    std::string out;
    for (const auto& f : fields) {
        out += (out.empty() ? "" : "$") + f;
    }
    return out;
}

// The same bytes in a non-canonical base64 spelling: the bits left over before the padding set.
std::string non_canonical(std::string text) {
    static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const auto last = text.find('=') - 1;
    text[last] = alphabet[alphabet.find(text[last]) | 1];
    return text;
}

struct Stored {
    std::string name;
    std::string value;
};

class PasswordStoreTest : public TempDbTest {
protected:
    void SetUp() override {
        TempDbTest::SetUp();
        init_with_admin();
        ana_ = make_user("ana");
        good_ = query_column(db_file(), "SELECT password FROM users WHERE username = 'ana'").front();
        fields_ = split(good_);
        ASSERT_EQ(fields_.size(), 4u);
        ASSERT_EQ(fields_[1], "1000");
    }

    // The good hash with one field replaced.
    std::string with(std::size_t field, const std::string& value) const {
        auto f = fields_;
        f[field] = value;
        return join(f);
    }

    // Damaged and hostile values that still carry the scheme marker.
    std::vector<Stored> marked_but_broken() const {
        const std::string salt = fields_[2], key = fields_[3];
        return {
            {"cut inside the key", good_.substr(0, good_.size() - 1)},
            {"cut in half", good_.substr(0, good_.size() / 2)},
            {"cut after the count", "pbkdf2_sha256$1000$"},
            {"marker only", "pbkdf2_sha256$"},
            {"a fifth field", good_ + "$extra"},
            {"zero iterations", with(1, "0")},
            {"one below the floor", with(1, std::to_string(password::kMinIterations - 1))},
            {"negative iterations", with(1, "-1000")},
            {"signed iterations", with(1, "+1000")},
            {"leading zero", with(1, "01000")},
            {"space in the count", with(1, " 1000")},
            {"exponent count", with(1, "1e3")},
            {"hexadecimal count", with(1, "0x3e8")},
            {"empty count", with(1, "")},
            {"one above the ceiling", with(1, std::to_string(password::kMaxIterations + 1))},
            // Were any of these derived, the login would take hours and the test would time out.
            {"largest 32-bit count", with(1, "4294967295")},
            {"32-bit overflow", with(1, "4294967296")},
            {"twenty digits", with(1, "99999999999999999999")},
            {"salt not base64", with(2, std::string(salt.size(), '*'))},
            {"salt too short", with(2, salt.substr(4))},
            {"salt not canonical", with(2, non_canonical(salt))},
            {"key too long", with(3, key + "AAAA")},
            {"key empty", with(3, "")},
            {"embedded NUL", good_.substr(0, 20) + std::string(1, '\0') + good_.substr(21)},
        };
    }

    // Bound, not pasted: some values hold a NUL or quotes.
    void store(const std::string& value) const {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(db_file().c_str(), &db), SQLITE_OK);
        sqlite3_stmt* stmt = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db, "UPDATE users SET password = ? WHERE id = ?", -1, &stmt, nullptr),
                  SQLITE_OK);
        sqlite3_bind_text64(stmt, 1, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
        sqlite3_bind_int64(stmt, 2, ana_);
        EXPECT_EQ(sqlite3_step(stmt), SQLITE_DONE);
        sqlite3_finalize(stmt);
        sqlite3_close(db);
    }
    std::string stored() const {
        return query_column(db_file(), "SELECT password FROM users WHERE username = 'ana'").front();
    }

    // One login attempt through the login window; true when the main window opened.
    static bool sign_in(LoginWindow& login, const QString& user, const QString& pass, QStringList* boxes) {
        login.user_input->setText(user);
        login.pass_input->setText(pass);
        ModalDriver driver;
        driver.box("Error");
        QPushButton* enter = nullptr;
        for (auto* b : login.findChildren<QPushButton*>()) {
            if (b->text() == QStringLiteral("Ingresar")) {
                enter = b;
            }
        }
        QTest::mouseClick(enter, Qt::LeftButton);
        if (boxes != nullptr) {
            *boxes = driver.texts;
        }
        EXPECT_TRUE(driver.unexpected.isEmpty()) << driver.unexpected.join('\n').toStdString();
        const bool in = login.main_app != nullptr;
        if (in) {
            login.main_app->close();
            flush_closed_windows();
            login.show();
        }
        return in;
    }

    std::int64_t ana_ = 0;
    std::string good_;
    std::vector<std::string> fields_;
};

TEST_F(PasswordStoreTest, BrokenStoredHashesRefuseTheLoginCleanlyAndSurviveStartUp) {
    for (const auto& c : marked_but_broken()) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(password::parse(c.value).has_value());
        EXPECT_FALSE(password::verify("pw-ana", c.value));
        store(c.value);

        // The login window's start-up runs over the value; it is not a plain password from an
        // earlier version, so it must stay as it is rather than become a hash of its own text.
        LoginWindow login;
        login.show();
        EXPECT_EQ(stored(), c.value);
        QStringList boxes;
        EXPECT_FALSE(sign_in(login, "ana", "pw-ana", &boxes));
        EXPECT_EQ(boxes, QStringList{"Credenciales incorrectas"});
        EXPECT_FALSE(sign_in(login, "ana", QString::fromStdString(c.value), nullptr));
        // Nothing else was touched: another account still signs in.
        EXPECT_TRUE(sign_in(login, "admin", "admin", nullptr));
    }
    // The control: the real hash back in place signs in again.
    store(good_);
    LoginWindow login;
    login.show();
    EXPECT_TRUE(sign_in(login, "ana", "pw-ana", nullptr));
}

TEST_F(PasswordStoreTest, WronglyMarkedValuesAreTakenAsOldPlainPasswords) {
    // Without the exact marker a stored value is a plain password left by an earlier version:
    // the start-up hashes it, so it keeps working as that text and never as anything else.
    const std::vector<Stored> cases = {
        {"another scheme", with(0, "pbkdf2_sha1")},
        {"marker in capitals", with(0, "PBKDF2_SHA256")},
        {"marker without separator", "pbkdf2_sha256"},
        {"a different algorithm", "bcrypt$2b$12$abcdefghijklmnopqrstuv"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        store(c.value);
        LoginWindow login;
        login.show();
        const auto hashed = password::parse(stored());
        ASSERT_TRUE(hashed.has_value()) << stored();
        QStringList boxes;
        EXPECT_FALSE(sign_in(login, "ana", "pw-ana", &boxes));
        EXPECT_EQ(boxes, QStringList{"Credenciales incorrectas"});
        EXPECT_TRUE(sign_in(login, "ana", QString::fromStdString(c.value), nullptr));
    }
}

TEST(PasswordParse, IterationCountIsAcceptedOnlyWithinItsBounds) {
    const std::string rest = "$AAAAAAAAAAAAAAAAAAAAAA==$AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=";
    const struct {
        std::uint64_t count;
        bool accepted;
    } cases[] = {
        {0, false},
        {password::kMinIterations - 1, false},
        {password::kMinIterations, true},
        {password::kIterations, true},
        {password::kMaxIterations, true},
        {password::kMaxIterations + 1ull, false},
        {4294967295ull, false},
        {4294967296ull, false},
    };
    for (const auto& c : cases) {
        const auto parsed = password::parse("pbkdf2_sha256$" + std::to_string(c.count) + rest);
        EXPECT_EQ(parsed.has_value(), c.accepted) << c.count;
        if (parsed) {
            EXPECT_EQ(parsed->iterations, c.count);
            EXPECT_EQ(parsed->salt.size(), password::kSaltBytes);
            EXPECT_EQ(parsed->key.size(), password::kKeyBytes);
        }
    }
}

}  // namespace
