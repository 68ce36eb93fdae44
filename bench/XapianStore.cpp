/*
 * Builds a Xapian index from rows of text fields and answers word queries on it with ascending
 * document numbers. create opens the database and sets up the query parser; load, match and read
 * then use them without a check, so create has to succeed first. load and the parser share
 * FieldPrefix, which is what lets a field restriction find the terms indexed for that field. In
 * these methods a Xapian exception becomes a false result with its text in error_.
 */
#include "bench/XapianStore.h"

#include <xapian.h>

#include "bench/Fts5Store.h"

namespace norvane::bench {

namespace {

// Field i's prefix: X, then the field's number as capital letters (Xapian
// reads a prefix as the capitals before a term's first lower-case letter).
std::string FieldPrefix(size_t field) {
  // Digits come out lowest first, in base 26: field 0 gives XA, 25 gives XZ, 26 gives XAB. The do
  // loop is what gives field 0 a letter at all.
  std::string prefix = "X";
  do {
    prefix.push_back(static_cast<char>('A' + field % 26));
    field /= 26;
  } while (field != 0);
  return prefix;
}

// Fields travel in a document's data separated by this byte.
constexpr char kFieldSeparator = '\x1f';

}  // namespace

struct XapianStore::State {
  std::unique_ptr<Xapian::WritableDatabase> database;
  Xapian::QueryParser parser;
  size_t fields = 0;
};

XapianStore::XapianStore() : state_(std::make_unique<State>()) {}

XapianStore::~XapianStore() { close(); }

bool XapianStore::create(const std::string& folder, const std::vector<std::string>& fields) {
  close();
  try {
    state_->database = std::make_unique<Xapian::WritableDatabase>(
        folder, Xapian::DB_CREATE_OR_OVERWRITE | Xapian::DB_BACKEND_GLASS);
    state_->fields = fields.size();
    // A fresh parser drops the field names of an earlier create; it needs the database to expand
    // wildcards such as lib*.
    state_->parser = Xapian::QueryParser();
    state_->parser.set_database(*state_->database);
    state_->parser.set_stemming_strategy(Xapian::QueryParser::STEM_NONE);
    state_->parser.set_default_op(Xapian::Query::OP_AND);
    for (size_t i = 0; i < fields.size(); ++i)
      state_->parser.add_prefix(Fts5ColumnName(fields[i]), FieldPrefix(i));
  } catch (const Xapian::Error& e) {
    error_ = "create: " + e.get_description();
    return false;
  }
  return true;
}

bool XapianStore::load(const std::vector<std::vector<std::string>>& rows) {
  try {
    Xapian::TermGenerator words;
    words.set_stemming_strategy(Xapian::TermGenerator::STEM_NONE);
    for (const auto& row : rows) {
      Xapian::Document document;
      words.set_document(document);
      std::string data;
      // A row shorter than the field list just ends early, and cells beyond the list are left out.
      for (size_t i = 0; i < state_->fields && i < row.size(); ++i) {
        // Once with the field's prefix, once without; a gap between fields
        // keeps a phrase from running across them.
        words.index_text(row[i], 1, FieldPrefix(i));
        words.index_text(row[i]);
        words.increase_termpos(100);
        // Separators stand between fields, so an empty cell still keeps its place when read splits
        // the data.
        if (i > 0) data.push_back(kFieldSeparator);
        data += row[i];
      }
      document.set_data(data);
      state_->database->add_document(document);
    }
    state_->database->commit();
  } catch (const Xapian::Error& e) {
    error_ = "load: " + e.get_description();
    return false;
  }
  return true;
}

bool XapianStore::match(const std::string& query, std::vector<uint32_t>* documents) {
  documents->clear();
  try {
    const Xapian::Query parsed = state_->parser.parse_query(
        query, Xapian::QueryParser::FLAG_BOOLEAN | Xapian::QueryParser::FLAG_PHRASE |
                   Xapian::QueryParser::FLAG_WILDCARD);
    Xapian::Enquire enquire(*state_->database);
    enquire.set_query(parsed);
    // Every match in document order, unweighted: what the other two return.
    enquire.set_weighting_scheme(Xapian::BoolWeight());
    enquire.set_docid_order(Xapian::Enquire::ASCENDING);
    // Asking for as many matches as there are documents keeps the result from being cut off.
    const Xapian::MSet found = enquire.get_mset(0, state_->database->get_doccount());
    documents->reserve(found.size());
    for (Xapian::MSetIterator it = found.begin(); it != found.end(); ++it)
      documents->push_back(*it);
  } catch (const Xapian::Error& e) {
    error_ = "match: " + e.get_description();
    return false;
  }
  return true;
}

bool XapianStore::read(uint32_t first, uint32_t count, uint64_t* bytes) {
  try {
    for (uint32_t id = first; id < first + count; ++id) {
      const std::string data = state_->database->get_document(id).get_data();
      // The fields apart, as a reader of the record takes them.
      std::vector<std::string> fields(1);
      // Each separator opens the next field: ab, nothing and c are stored as five bytes and add 3
      // to *bytes.
      for (const char c : data) {
        if (c == kFieldSeparator)
          fields.emplace_back();
        else
          fields.back().push_back(c);
      }
      for (const std::string& field : fields) *bytes += field.size();
    }
  } catch (const Xapian::Error& e) {
    error_ = "read: " + e.get_description();
    return false;
  }
  return true;
}

void XapianStore::close() {
  // Runs from the destructor and from create, so it must be repeatable and let no Xapian error
  // out.
  if (state_ && state_->database) {
    try {
      state_->database->close();
    } catch (const Xapian::Error&) {
    }
    state_->database.reset();
  }
}

}  // namespace norvane::bench
