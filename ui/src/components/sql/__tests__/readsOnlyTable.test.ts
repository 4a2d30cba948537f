import { describe, expect, it } from "vitest";
import { readsOnlyTable } from "../readsOnlyTable";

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
    ["DELETE FROM users", "users", false],
    ["SELECT 1 AS id, 'not an item' AS label", "users", false],
  ])("sqlite: %s", (statement, table, expected) => {
    expect(readsOnlyTable(statement, { name: table }, "sqlite")).toBe(expected);
  });

  it.each<[string, string, string, boolean]>([
    ['SELECT * FROM "public"."items" LIMIT 100', "public", "items", true],
    ["SELECT id FROM public.items WHERE id > 1", "public", "items", true],
    ["SELECT * FROM items", "public", "items", true],
    ['SELECT * FROM "billing"."invoices"', "billing", "invoices", true],
    ["SELECT * FROM invoices", "billing", "invoices", false],
    ["SELECT * FROM public.invoices", "billing", "invoices", false],
    // Unquoted names fold to lower case: this reads "items", not "Items".
    ["SELECT * FROM Items", "public", "Items", false],
    ['SELECT * FROM "Items"', "public", "Items", true],
    ["SELECT 1 AS id, 'not an item' AS label", "public", "items", false],
    ["SELECT * FROM items AS i", "public", "items", false],
  ])("postgresql: %s", (statement, schema, table, expected) => {
    expect(readsOnlyTable(statement, { name: table, schema }, "postgresql")).toBe(expected);
  });
});
