/*
 * Matches each tree root found in a damaged database's pages to the table, index or schema whose
 * shape it has, then files its rows there. Targets point into the tables vector and its indexes,
 * so that vector must not be resized while this object is in use. read() takes table roots before
 * index roots, so that byRowid_ can map each rowid table's rowids to its rows before any index is
 * matched. treeOf() narrows the candidates of one kind and value count by the kinds of their
 * values and by how well index entries agree with those rows. take() stores what was read, and
 * read() marks trees left without a root as not whole unless empty roots account for them.
 */
#include "rescue/TreesByShape.h"

#include <algorithm>
#include <functional>
#include <utility>

TreesByShape::TreesByShape(std::vector<SalvagedTable>& tables) {
    // type, name, tbl_name, rootpage, sql.
    schema_.name = "sqlite_schema";
    schema_.stored = {"type", "name", "tbl_name", "rootpage", "sql"};
    // Each kind is {integer, nullable, text}: the three names are non-null text, rootpage a
    // non-null integer, sql text that may be null.
    schema_.kinds = {{false, false, true},
                     {false, false, true},
                     {false, false, true},
                     {true, false, false},
                     {false, true, true}};
    // The schema is matched like any table, so its roots are claimed, but take() keeps none of its
    // rows.
    trees_.push_back({&schema_, nullptr, true, schema_.stored.size()});
    for (SalvagedTable& table : tables) {
        // A WITHOUT ROWID table is listed with isTable false, so it competes with index roots.
        trees_.push_back({&table, nullptr, !table.withoutRowid, table.stored.size()});
        for (SalvagedTable::Index& index : table.indexes) {
            trees_.push_back({&table, &index, false, index.columns.size() + 1});
        }
    }
}

bool TreesByShape::read(DatabasePages& pages) {
    std::vector<DatabasePages::Root> roots = pages.roots();
    // The tables' pages first: an index's entries are told by their rows.
    std::stable_partition(roots.begin(), roots.end(),
                          [](const DatabasePages::Root& root) { return root.isTable; });
    std::vector<DatabasePages::Root> empty;
    for (const DatabasePages::Root& root : roots) {
        // Runs at the first index root, once every table root is taken, so the mapped rows no
        // longer grow. schema_ always adds a key, so the map is built only once; emplace keeps the
        // first row of each rowid.
        if (!root.isTable && byRowid_.empty()) {
            for (const Target& tree : trees_) {
                if (tree.index == nullptr && tree.isTable) {
                    auto& rows = byRowid_[tree.table];
                    for (const SalvagedTable::Row& row : tree.table->rows) {
                        rows.emplace(row.rowid, &row);
                    }
                }
            }
        }
        // A root without a value count cannot be matched by shape; the empty ones are kept to
        // account for trees left without a root.
        if (root.values == 0) {
            if (root.empty) {
                empty.push_back(root);
            }
            continue;
        }
        DatabasePages::Tree read = root.isTable ? pages.table(root.page, root.values)
                                                : pages.index(root.page, root.values);
        if (Target* tree = treeOf(root, read.rows)) {
            take(*tree, root.page, std::move(read));
        }
    }
    // Trees left without a root: empty where there are as many empty roots
    // of their kind, else not whole.
    for (const bool isTable : {true, false}) {
        std::vector<Target*> left;
        for (Target& tree : trees_) {
            if (tree.roots == 0 && tree.isTable == isTable && tree.table != &schema_) {
                left.push_back(&tree);
            }
        }
        const auto emptyRoots = std::count_if(
            empty.begin(), empty.end(), [&](const auto& root) { return root.isTable == isTable; });
        // Two tables without a root and two empty table roots: both are taken as empty and stay
        // whole. With one empty root, both are marked missing.
        if (emptyRoots != static_cast<std::ptrdiff_t>(left.size())) {
            std::for_each(left.begin(), left.end(), [](Target* tree) { missing(*tree); });
        }
    }
    // A row of a table of the record (an index's entries are no rows: an
    // index over a number is of any program).
    return std::any_of(trees_.begin(), trees_.end(), [&](const Target& tree) {
        // A WITHOUT ROWID table counts too, as its target has no index.
        return tree.index == nullptr && tree.table != &schema_ &&
               std::any_of(tree.table->rows.begin(), tree.table->rows.end(),
                           [&](const SalvagedTable::Row& row) { return tree.table->fits(row); });
    });
}

TreesByShape::Target* TreesByShape::treeOf(const DatabasePages::Root& root,
                                           const std::vector<DatabasePages::Row>& rows) {
    std::vector<Target*> alike;
    for (Target& tree : trees_) {
        if (tree.isTable == root.isTable && tree.values == root.values) {
            alike.push_back(&tree);
        }
    }
    // Those that most of the rows fit by each measure in turn (none fitting
    // tells nothing).
    const std::function<std::size_t(const Target&)> measures[] = {
        [&](const Target& tree) { return fitting(tree, rows, false); },
        [&](const Target& tree) { return held(tree, rows, false); },
        [&](const Target& tree) { return held(tree, rows, true); },
        [&](const Target& tree) { return fitting(tree, rows, true); },
    };
    bool first = true;
    for (const auto& measure : measures) {
        // The first measure always runs, since a zero there rejects the root; later ones run only
        // while two or more candidates remain.
        if (alike.size() <= 1 && !first) {
            break;
        }
        std::size_t most = 0;
        for (const Target* tree : alike) {
            most = std::max(most, measure(*tree));
        }
        // Rows none of whose values are of a tree's kinds are of none.
        if (first && most == 0) {
            return nullptr;
        }
        // A later measure that is zero for all changes nothing. Fitting gives A 10 and B 10, held
        // gives A 8 and B 3: only A stays.
        if (most != 0) {
            alike.erase(std::remove_if(alike.begin(), alike.end(),
                                       [&](const Target* tree) { return measure(*tree) != most; }),
                        alike.end());
        }
        first = false;
    }
    // A tie after every measure, or no candidate at all, gives no target.
    return alike.size() == 1 ? alike.front() : nullptr;
}

std::size_t TreesByShape::fitting(const Target& tree, const std::vector<DatabasePages::Row>& rows,
                                  bool strict) const {
    std::vector<int> columns;
    if (tree.index != nullptr) {
        columns = tree.index->columns;
        columns.push_back(SalvagedTable::kRowid);
    }
    return static_cast<std::size_t>(
        std::count_if(rows.begin(), rows.end(), [&](const DatabasePages::Row& row) {
            return row.values.size() == tree.values &&
                   tree.table->ofKinds(row.values, columns, strict);
        }));
}

std::size_t TreesByShape::held(const Target& tree, const std::vector<DatabasePages::Row>& rows,
                               bool orNone) const {
    const auto table = byRowid_.find(tree.table);
    if (tree.index == nullptr || table == byRowid_.end()) {
        // Where agreement cannot be told, every candidate gets the same count (all rows or none),
        // so this measure decides nothing.
        return orNone ? rows.size() : 0;
    }
    const std::vector<int>& columns = tree.index->columns;
    return static_cast<std::size_t>(
        std::count_if(rows.begin(), rows.end(), [&](const DatabasePages::Row& entry) {
            if (entry.values.size() != columns.size() + 1 ||
                entry.values.back().type != SalvagedTable::Value::Type::Integer) {
                return false;
            }
            const auto row = table->second.find(entry.values.back().integer);
            if (row == table->second.end()) {
                return orNone;
            }
            SalvagedTable::Claim claim;
            for (std::size_t i = 0; i < columns.size(); ++i) {
                claim.emplace(columns[i], entry.values[i]);
            }
            return tree.table->agrees(*row->second, claim);
        }));
}

void TreesByShape::take(Target& tree, std::uint32_t root, DatabasePages::Tree read) {
    ++tree.roots;
    if (tree.table == &schema_) {
        return;
    }
    // A second root: a page above both did not read.
    const bool whole = read.whole && tree.roots == 1;
    if (tree.index != nullptr) {
        SalvagedTable::Index& index = *tree.index;
        // Only the first root sets root; any later root still adds its rows but leaves the tree
        // not whole.
        index.root = tree.roots == 1 ? root : index.root;
        index.tree.whole = whole;
        index.tree.rows.insert(index.tree.rows.end(), std::make_move_iterator(read.rows.begin()),
                               std::make_move_iterator(read.rows.end()));
        return;
    }
    SalvagedTable& table = *tree.table;
    table.root = tree.roots == 1 ? root : table.root;
    table.unread.insert(table.unread.end(), read.unread.begin(), read.unread.end());
    table.whole = whole;
    if (tree.roots > 1) {
        missing(tree);
    }
    for (DatabasePages::Row& row : read.rows) {
        table.rows.push_back(SalvagedTable::Row::of(std::move(row)));
    }
}

void TreesByShape::missing(Target& tree) {
    if (tree.index != nullptr) {
        tree.index->tree.whole = false;
        return;
    }
    tree.table->whole = false;
    if (!tree.table->withoutRowid && tree.table->unread.empty()) {
        // A rowid table marked missing is left with at least one unread range, a default one where
        // it had none.
        tree.table->unread.emplace_back();
    }
}
