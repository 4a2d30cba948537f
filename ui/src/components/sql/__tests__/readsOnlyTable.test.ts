import { describe, expect, it } from "vitest";
import { storedColumns } from "../readsOnlyTable";

// Whether the statement reads the table's rows alone, whichever columns it shows.
const readsOnlyTable = (statement: string, table: string) => storedColumns(statement, table, []) !== null;

describe("readsOnlyTable", () => {
  it.each<[string, string, boolean]>([
    ['SELECT * FROM "users" LIMIT 100;', "users", true],
    ["select id, name from users where id > 3 order by id", "users", true],
    ["SELECT * FROM Users", "users", true],
    ['SELECT * FROM "we""ird"', 'we"ird', true],
    ["SELECT * FROM orders", "users", false],
    ["SELECT * FROM users JOIN orders ON 1", "users", false],
    ["SELECT * FROM users, orders", "users", false],
    ["SELECT * FROM users WHERE id IN (SELECT id FROM orders)", "users", false],
    ["SELECT * FROM users UNION SELECT * FROM admins", "users", false],
    ["SELECT * FROM users; DELETE FROM users", "users", false],
    // Whatever follows the clauses after the name, a second statement does not pass.
    ["SELECT id, name FROM users WHERE id > 1;\nSELECT 3 AS id, 'preview' AS name", "users", false],
    ["SELECT id, name FROM users ORDER BY id; SELECT 3 AS id, 'x' AS name", "users", false],
    ["SELECT id, name FROM users LIMIT 5;;", "users", false],
    ["SELECT id, name FROM users WHERE name = 'a;b';", "users", true],
    ["DELETE FROM users", "users", false],
    ["SELECT 1 AS id, 'not an item' AS label", "users", false],
    // One result row stands for several of the table's.
    ["SELECT DISTINCT id FROM users", "users", false],
    ["SELECT id, email FROM users WHERE id > 1 GROUP BY email", "users", false],
    ["SELECT count(*) FROM users", "users", false],
    ["SELECT id, email FROM users ORDER BY max(id)", "users", false],
  ])("sqlite: %s", (statement, table, expected) => {
    expect(readsOnlyTable(statement, table)).toBe(expected);
  });

  // The names of the table's columns the result shows as stored; null when it
  // is not the table's rows at all. The columns are those the database named.
  const shown = (stored: ReadonlySet<string> | null) => (stored === null ? null : [...stored].sort());

  it.each<[string, string[], string[] | null]>([
    ["SELECT * FROM items", ["id", "name"], ["id", "name"]],
    ["SELECT id, name FROM items ORDER BY id", ["id", "name"], ["id", "name"]],
    ["SELECT items.id, Items.name FROM items", ["id", "name"], ["id", "name"]],
    ['SELECT "id", `name` FROM "items"', ["id", "name"], ["id", "name"]],
    ["SELECT [id] FROM items", ["id"], ["id"]],
    ["SELECT id AS id, name n FROM items", ["id", "n"], ["id"]],
    // SQLite names a plain column by its declared name.
    ["SELECT ID FROM items", ["id"], ["id"]],
    ["SELECT items.*, upper(name) AS shout FROM items", ["id", "name", "shout"], ["id", "name"]],
    ["SELECT id, upper(name) FROM items", ["id", "upper(name)"], ["id"]],
    // A computed value or another column under the key's name.
    ["SELECT id + 1 AS id, name FROM items ORDER BY id", ["id", "name"], ["name"]],
    ["SELECT name AS id FROM items", ["id"], []],
    ["SELECT name id FROM items", ["id"], []],
    ["SELECT id AS name, name AS id FROM items", ["name", "id"], []],
    ["SELECT NULL AS id, name FROM items", ["id", "name"], ["name"]],
    ["SELECT (id) FROM items", ["id"], []],
    ["SELECT id COLLATE nocase AS id FROM items", ["id"], []],
    ['SELECT "name" AS "id" FROM items', ["id"], []],
    // The key shown twice, once computed: either could be the one read.
    ["SELECT *, id + 1 AS id FROM items", ["id", "name", "id"], ["name"]],
    ["SELECT id + 1 AS id, * FROM items", ["id", "id", "name"], ["name"]],
    ["SELECT id, (SELECT 7) AS id FROM items", ["id", "id"], []],
    // SQLite has no backslash escapes: a string ends at its first lone quote, as read here.
    ["SELECT '\\'' AS q, id + 1 AS id, ' AS q, id, name FROM items WHERE ' AS name FROM items --'", ["q", "id", "name"], ["id", "name"]],
    ["SELECT 'it''s, id + 1 AS id' AS q, id FROM items", ["q", "id"], ["id"]],
    ["SELECT [id + 1] AS id FROM items", ["id"], []],
    // A result that does not line up with the statement proves nothing.
    ["SELECT id FROM items", ["id", "name"], []],
    ["SELECT *, * FROM items", ["id", "name", "id"], []],
    ["SELECT max(id) AS id FROM items", ["id"], null],
    ["SELECT DISTINCT id, name FROM items", ["id", "name"], null],
    ["SELECT id, name FROM items GROUP BY name", ["id", "name"], null],
    ["SELECT id FROM orders", ["id"], null],
    ["SELECT 1 AS id", ["id"], null],
  ])("sqlite stored columns: %s", (statement, columns, expected) => {
    expect(shown(storedColumns(statement, "items", columns))).toEqual(expected);
  });
});
