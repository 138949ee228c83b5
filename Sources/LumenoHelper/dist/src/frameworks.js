// Names of frameworks and data stores as the rest of the program spells them (its list of
// known libraries), keyed by the package names that reveal them.

// Names the request analysis knows; a framework in this list is always reported in this form.
export const KNOWN_LIBRARIES = ['Alamofire', 'AFNetworking', 'Apollo', 'Axios', 'Angular', 'Django', 'Express', 'FastAPI',
  'Flask', 'Flutter', 'Firebase', 'GraphQL', 'Hibernate', 'Ktor', 'Laravel', 'Mongoose', 'MongoDB', 'MySQL', 'Next.js',
  'PostgreSQL', 'Postgres', 'Prisma', 'React', 'React Native', 'Redis', 'Ruby on Rails', 'SQLAlchemy', 'SQLite',
  'Spring Boot', 'Supabase', 'Svelte', 'TanStack Query', 'TypeORM', 'UIKit', 'SwiftUI', 'Vue', 'Vapor', 'Kubernetes',
  'Terraform', 'OAuth', 'OpenID', 'OIDC', 'JWT', 'MFA', '2FA', 'SAML', 'SSO', 'LDAP', 'bcrypt', 'Argon2', 'gRPC', 'Kafka',
  'RabbitMQ', 'Elasticsearch', 'Memcached', 'WebSocket', 'WebSockets'];

// Databases and caches: each becomes an external node in the group "Data".
export const DATA_STORES = new Set(['PostgreSQL', 'MySQL', 'SQLite', 'MongoDB', 'Redis', 'Elasticsearch', 'Memcached',
  'Firebase', 'Supabase', 'DynamoDB', 'Cassandra', 'CockroachDB', 'SQL Server']);
export const MESSAGE_BROKERS = new Set(['Kafka', 'RabbitMQ']);

const NPM = {
  express: 'Express', next: 'Next.js', react: 'React', 'react-native': 'React Native', vue: 'Vue', nuxt: 'Nuxt',
  svelte: 'Svelte', '@sveltejs/kit': 'SvelteKit', '@angular/core': 'Angular', '@prisma/client': 'Prisma', prisma: 'Prisma',
  typeorm: 'TypeORM', mongoose: 'Mongoose', mongodb: 'MongoDB', axios: 'Axios', '@apollo/client': 'Apollo',
  '@apollo/server': 'Apollo', 'apollo-server': 'Apollo', 'apollo-server-express': 'Apollo', graphql: 'GraphQL',
  '@tanstack/react-query': 'TanStack Query', '@tanstack/vue-query': 'TanStack Query', 'react-query': 'TanStack Query',
  firebase: 'Firebase', 'firebase-admin': 'Firebase', '@supabase/supabase-js': 'Supabase', redis: 'Redis', ioredis: 'Redis',
  pg: 'PostgreSQL', postgres: 'PostgreSQL', mysql: 'MySQL', mysql2: 'MySQL', sqlite3: 'SQLite', 'better-sqlite3': 'SQLite',
  kafkajs: 'Kafka', amqplib: 'RabbitMQ', '@elastic/elasticsearch': 'Elasticsearch', memjs: 'Memcached', memcached: 'Memcached',
  jsonwebtoken: 'JWT', jose: 'JWT', bcrypt: 'bcrypt', bcryptjs: 'bcrypt', argon2: 'Argon2', ws: 'WebSocket',
  'socket.io': 'WebSocket', '@grpc/grpc-js': 'gRPC', fastify: 'Fastify', '@nestjs/core': 'NestJS', koa: 'Koa', hono: 'Hono',
  sequelize: 'Sequelize', 'drizzle-orm': 'Drizzle', 'openid-client': 'OpenID', '@aws-sdk/client-dynamodb': 'DynamoDB',
  ldapjs: 'LDAP', 'passport-saml': 'SAML', '@node-saml/passport-saml': 'SAML', 'cassandra-driver': 'Cassandra',
};
const PYPI = {
  django: 'Django', flask: 'Flask', fastapi: 'FastAPI', sqlalchemy: 'SQLAlchemy', 'flask-sqlalchemy': 'SQLAlchemy',
  sqlmodel: 'SQLModel', psycopg2: 'PostgreSQL', 'psycopg2-binary': 'PostgreSQL', psycopg: 'PostgreSQL', asyncpg: 'PostgreSQL',
  pymysql: 'MySQL', mysqlclient: 'MySQL', pymongo: 'MongoDB', motor: 'MongoDB', redis: 'Redis', celery: 'Celery',
  pyjwt: 'JWT', jwt: 'JWT', bcrypt: 'bcrypt', 'argon2-cffi': 'Argon2', argon2: 'Argon2', 'kafka-python': 'Kafka',
  'confluent-kafka': 'Kafka', pika: 'RabbitMQ', elasticsearch: 'Elasticsearch', grpcio: 'gRPC', grpc: 'gRPC',
  graphene: 'GraphQL', 'strawberry-graphql': 'GraphQL', strawberry: 'GraphQL', websockets: 'WebSockets',
  'firebase-admin': 'Firebase', firebase_admin: 'Firebase', supabase: 'Supabase', boto3: null, pymemcache: 'Memcached',
};
const GO = [
  ['github.com/gin-gonic/gin', 'Gin'], ['github.com/labstack/echo', 'Echo'], ['github.com/go-chi/chi', 'chi'],
  ['github.com/gorilla/mux', 'Gorilla Mux'], ['github.com/gofiber/fiber', 'Fiber'], ['gorm.io/gorm', 'GORM'],
  ['github.com/lib/pq', 'PostgreSQL'], ['github.com/jackc/pgx', 'PostgreSQL'], ['gorm.io/driver/postgres', 'PostgreSQL'],
  ['github.com/go-sql-driver/mysql', 'MySQL'], ['gorm.io/driver/mysql', 'MySQL'], ['github.com/mattn/go-sqlite3', 'SQLite'],
  ['gorm.io/driver/sqlite', 'SQLite'], ['go.mongodb.org/mongo-driver', 'MongoDB'], ['github.com/redis/go-redis', 'Redis'],
  ['github.com/go-redis/redis', 'Redis'], ['google.golang.org/grpc', 'gRPC'], ['github.com/golang-jwt/jwt', 'JWT'],
  ['github.com/segmentio/kafka-go', 'Kafka'], ['github.com/IBM/sarama', 'Kafka'], ['github.com/Shopify/sarama', 'Kafka'],
  ['github.com/gorilla/websocket', 'WebSocket'], ['github.com/rabbitmq/amqp091-go', 'RabbitMQ'],
  ['github.com/streadway/amqp', 'RabbitMQ'], ['github.com/elastic/go-elasticsearch', 'Elasticsearch'],
  ['github.com/99designs/gqlgen', 'GraphQL'], ['golang.org/x/crypto/bcrypt', 'bcrypt'], ['golang.org/x/crypto/argon2', 'Argon2'],
];
const CARGO = {
  'actix-web': 'Actix Web', axum: 'Axum', rocket: 'Rocket', diesel: 'Diesel', sqlx: 'SQLx', tonic: 'gRPC', redis: 'Redis',
  jsonwebtoken: 'JWT', bcrypt: 'bcrypt', argon2: 'Argon2', rdkafka: 'Kafka', lapin: 'RabbitMQ', mongodb: 'MongoDB',
  'tokio-postgres': 'PostgreSQL', postgres: 'PostgreSQL', rusqlite: 'SQLite', 'async-graphql': 'GraphQL', 'tokio-tungstenite': 'WebSocket',
};
const MAVEN = [
  [/^spring-boot-starter/, 'Spring Boot'], [/^spring-boot-starter-data-jpa$|^hibernate-core$/, 'Hibernate'],
  [/^postgresql$/, 'PostgreSQL'], [/^mysql-connector-(java|j)$/, 'MySQL'], [/^ktor-/, 'Ktor'], [/^(kafka-clients|spring-kafka)$/, 'Kafka'],
  [/^jjwt/, 'JWT'], [/^grpc-/, 'gRPC'], [/^(spring-boot-starter-data-redis|jedis|lettuce-core)$/, 'Redis'],
  [/^(spring-boot-starter-data-mongodb|mongodb-driver)/, 'MongoDB'], [/^(spring-boot-starter-amqp|amqp-client)$/, 'RabbitMQ'],
  [/^sqlite-jdbc$/, 'SQLite'], [/^spring-boot-starter-websocket$/, 'WebSocket'], [/^graphql-java/, 'GraphQL'],
  [/^spring-boot-starter-oauth2/, 'OAuth'],
];
const SWIFT_IMPORTS = { SwiftUI: 'SwiftUI', UIKit: 'UIKit', Vapor: 'Vapor', Alamofire: 'Alamofire', AFNetworking: 'AFNetworking', Fluent: 'Vapor' };
const DOCKER_IMAGES = [[/(^|\/)postgres(:|$)/, 'PostgreSQL'], [/(^|\/)mysql(:|$)|(^|\/)mariadb(:|$)/, 'MySQL'],
  [/(^|\/)mongo(:|$)/, 'MongoDB'], [/(^|\/)redis(:|$)/, 'Redis'], [/elasticsearch/, 'Elasticsearch'],
  [/(^|\/)memcached(:|$)/, 'Memcached'], [/(^|\/)rabbitmq(:|$)/, 'RabbitMQ'], [/kafka/, 'Kafka']];

export function frameworkOfPackage(ecosystem, name) {
  switch (ecosystem) {
    case 'npm':
      return NPM[name] ?? null;
    case 'pypi':
      return PYPI[name.toLowerCase().replace(/_/g, '-')] ?? PYPI[name.toLowerCase()] ?? null;
    case 'go':
      return GO.find(([prefix]) => name === prefix || name.startsWith(`${prefix}/`))?.[1] ?? null;
    case 'cargo':
      return CARGO[name] ?? null;
    case 'maven':
      return MAVEN.find(([re]) => re.test(name))?.[1] ?? null;
    case 'swift':
      return SWIFT_IMPORTS[name] ?? null;
    case 'gem':
      return name === 'rails' ? 'Ruby on Rails' : name === 'pg' ? 'PostgreSQL' : name === 'redis' ? 'Redis' : null;
    case 'composer':
      return name === 'laravel/framework' ? 'Laravel' : null;
    case 'pub':
      return name === 'flutter' ? 'Flutter' : name === 'firebase_core' ? 'Firebase' : name === 'supabase_flutter' ? 'Supabase' : null;
    case 'docker':
      return DOCKER_IMAGES.find(([re]) => re.test(name))?.[1] ?? null;
    default:
      return null;
  }
}

// Maven's spring-boot-starter-data-jpa says both Spring Boot and Hibernate.
export function frameworksOfPackage(ecosystem, name) {
  if (ecosystem !== 'maven') {
    const one = frameworkOfPackage(ecosystem, name);
    return one ? [one] : [];
  }
  return [...new Set(MAVEN.filter(([re]) => re.test(name)).map(([, f]) => f))];
}

// The package an import names, for the ecosystems whose imports name packages.
export function packageOfImport(language, spec) {
  if (language === 'JavaScript' || language === 'TypeScript' || language === 'Vue' || language === 'Svelte') {
    if (spec.startsWith('.') || spec.startsWith('/') || spec.startsWith('node:')) return null;
    const parts = spec.split('/');
    return ['npm', spec.startsWith('@') ? parts.slice(0, 2).join('/') : parts[0]];
  }
  if (language === 'Python') return spec.startsWith('.') ? null : ['pypi', spec.split('.')[0]];
  if (language === 'Go') return ['go', spec];
  if (language === 'Swift') return ['swift', spec];
  if (language === 'Rust') return spec.startsWith('mod:') ? null : ['cargo', spec.split('::')[0].replace(/_/g, '-')];
  return null;
}
